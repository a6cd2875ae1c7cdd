// The employee register: add or edit by normalised staff number, checks, normalising.
#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "db/hr_payroll_db.h"
#include "format/clock.h"
#include "test_support.h"

namespace hrp {
namespace {

// Builds a time_t from local calendar fields. tm_isdst = -1 lets mktime decide whether daylight
// saving applies, so the pinned instant reads back as the same local wall time that the created_at
// checks expect.
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// One stored employee row, read straight from the table.
struct EmployeeRow {
  int64_t id = 0;
  std::string staff_no, full_name, job_title, dept_name, kra_pin, sha_no, nssf_no, phone,
      bank_account, pay_channel, created_at;
  // Money columns are read as doubles, so the tests compare exact cent values; gross is the stored
  // monthly_gross_kes column, not a sum worked out here.
  double basic = 0, house = 0, transport = 0, gross = 0, open_advances = 0;
  int64_t is_active = 0;
};

// Each test gets its own database file in a temporary directory, with the clock pinned to 15
// November 2026 09:30.
class EmployeesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is pinned before the store is built, so every timestamp the store takes during the
    // test comes from this fixed instant.
    PinClock(LocalTime(2026, 11, 15, 9, 30));
    db_ = std::make_unique<THrPayrollDB>(dir_ / "data/hr_payroll.sqlite3");
  }
  void TearDown() override {
    // The store is destroyed before the clock override is cleared, so it never runs against a
    // different clock; clearing the override keeps later tests from staying pinned.
    db_.reset();
    SetClockForTesting({});
  }

  // t is captured by value, so the lambda stays valid after this call returns; a later call
  // replaces the override, which lets the edit test move time forward.
  static void PinClock(std::time_t t) {
    SetClockForTesting([t] { return t; });
  }

  THrPayrollDB& db() { return *db_; }

  // Input that passes every check, so each test overrides only the field it exercises; its gross
  // is 50000 + 8000 + 4000 = 62000.
  static TEmployeeInput Valid(const std::string& staff_no = "EMP001") {
    TEmployeeInput in;
    in.staff_no = staff_no;
    in.full_name = "Jane Wanjiru";
    in.job_title = "Accountant";
    in.dept_name = "Finance";
    in.kra_pin = "A012345678B";
    in.phone = "0712345678";
    in.basic_salary_kes = 50000;
    in.house_allowance_kes = 8000;
    in.transport_allowance_kes = 4000;
    return in;
  }

  // Reads the count straight from the table, so refused saves can be shown to have inserted
  // nothing.
  int64_t EmployeeCount() {
    ResultSet rs = db().OpenQuery("SELECT COUNT(*) FROM employees;");
    return rs.row().Int(0);
  }

  // When no row has this id, the row comes back with its defaults (id 0, empty text), so a failed
  // lookup shows up as mismatched fields instead of a crash.
  EmployeeRow Row(int64_t id) {
    Statement st = db().Prepare("SELECT * FROM employees WHERE id = :id;");
    st.Bind(":id", id);
    EmployeeRow r;
    if (!st.Step()) return r;
    r.id = st.Int("id");
    r.staff_no = st.Text("staff_no");
    r.full_name = st.Text("full_name");
    r.job_title = st.Text("job_title");
    r.dept_name = st.Text("dept_name");
    r.kra_pin = st.Text("kra_pin");
    r.sha_no = st.Text("sha_no");
    r.nssf_no = st.Text("nssf_no");
    r.phone = st.Text("phone");
    r.bank_account = st.Text("bank_account");
    r.pay_channel = st.Text("pay_channel");
    r.created_at = st.Text("created_at");
    r.basic = st.Real("basic_salary_kes");
    r.house = st.Real("house_allowance_kes");
    r.transport = st.Real("transport_allowance_kes");
    r.gross = st.Real("monthly_gross_kes");
    r.open_advances = st.Real("open_advances_kes");
    r.is_active = st.Int("is_active");
    return r;
  }

  int32_t Save(const TEmployeeInput& in) {
    int32_t id = -1;
    // The error starts as "stale", so the later check that it is empty shows that SaveEmployee
    // clears it on success.
    std::string error = "stale";
    EXPECT_TRUE(db().SaveEmployee(in, id, error)) << error;
    EXPECT_EQ(error, "");
    return id;
  }

  testing::TempDir dir_;
  std::unique_ptr<THrPayrollDB> db_;
};

// "emp-001 " is stored as "EMP001": it is trimmed and upper-cased, and its hyphen is dropped. The
// KRA PIN loses its spaces but keeps its inner hyphen, and the blank pay channel becomes "Bank
// EFT".
TEST_F(EmployeesTest, NewEmployeeIsStoredNormalised) {
  TEmployeeInput in = Valid("emp-001 ");
  in.full_name = "  Jane Wanjiru\t";
  in.job_title = " Accountant ";
  in.dept_name = " Finance ";
  in.kra_pin = "a012 345-678b";
  in.sha_no = "sha 123";
  in.nssf_no = " 9-876 ";
  in.phone = "0712 345 678";
  in.bank_account = " KCB 1234 ";
  in.pay_channel = "   ";
  int32_t id = Save(in);
  ASSERT_GT(id, 0);
  EmployeeRow r = Row(id);
  EXPECT_EQ(r.staff_no, "EMP001");
  EXPECT_EQ(r.full_name, "Jane Wanjiru");
  EXPECT_EQ(r.job_title, "Accountant");
  EXPECT_EQ(r.dept_name, "Finance");
  EXPECT_EQ(r.kra_pin, "A012345-678B");
  EXPECT_EQ(r.sha_no, "SHA123");
  EXPECT_EQ(r.nssf_no, "9-876");
  // The leading 0 gives way to the 254 country code: 0712 345 678 becomes +254712345678.
  EXPECT_EQ(r.phone, "+254712345678");
  EXPECT_EQ(r.bank_account, "KCB 1234");
  EXPECT_EQ(r.pay_channel, "Bank EFT");
  EXPECT_EQ(r.gross, 62000.0);
  EXPECT_EQ(r.open_advances, 0.0);
  EXPECT_EQ(r.is_active, 1);
  // This is the instant pinned in SetUp.
  EXPECT_EQ(r.created_at, "2026-11-15 09:30:00");
}

TEST_F(EmployeesTest, GrossIsTheRoundedSumOfTheRoundedParts) {
  TEmployeeInput in = Valid();
  in.basic_salary_kes = 1000;
  in.house_allowance_kes = 0.004;  // each part rounds to 0; their raw sum would add a cent
  in.transport_allowance_kes = 0.004;
  in.pay_channel = " M-Pesa ";
  EmployeeRow r = Row(Save(in));
  EXPECT_EQ(r.house, 0.0);
  EXPECT_EQ(r.transport, 0.0);
  // Here 1000 + 0 + 0 = 1000; rounding the raw total 1000.008 would have given 1000.01.
  EXPECT_EQ(r.gross, 1000.0);
  // The spaces around a non-blank channel are trimmed, and the channel is kept as typed.
  EXPECT_EQ(r.pay_channel, "M-Pesa");
}

// "EMP 001" and "emp-001" both normalise to "EMP001", so the second save edits the first row
// instead of inserting a new one.
TEST_F(EmployeesTest, SameStaffNumberTypedDifferentlyUpdatesTheSameRow) {
  int32_t first = Save(Valid("emp-001"));
  // Money already advanced must survive an edit of the register.
  Statement advance = db().Prepare("UPDATE employees SET open_advances_kes = 1500 WHERE id = :id;");
  advance.Bind(":id", first).Run();

  // The clock moves to 1 December, so an unchanged created_at shows that an edit keeps the first
  // save's stamp.
  PinClock(LocalTime(2026, 12, 1, 8, 0));
  TEmployeeInput edit = Valid("EMP 001");
  edit.full_name = "Jane W. Kamau";
  edit.basic_salary_kes = 60000;
  edit.house_allowance_kes = 10000.5;
  edit.transport_allowance_kes = 0;
  // Nine digits with no leading 0 also get the prefix: 712345679 becomes +254712345679.
  edit.phone = "712345679";
  int32_t second = Save(edit);

  EXPECT_EQ(second, first);
  EXPECT_EQ(EmployeeCount(), 1);
  EmployeeRow r = Row(first);
  EXPECT_EQ(r.staff_no, "EMP001");
  EXPECT_EQ(r.full_name, "Jane W. Kamau");
  EXPECT_EQ(r.basic, 60000.0);
  EXPECT_EQ(r.house, 10000.5);
  EXPECT_EQ(r.transport, 0.0);
  // 60000 + 10000.5 + 0 = 70000.5.
  EXPECT_EQ(r.gross, 70000.5);
  EXPECT_EQ(r.phone, "+254712345679");
  EXPECT_EQ(r.open_advances, 1500.0);
  EXPECT_EQ(r.is_active, 1);
  EXPECT_EQ(r.created_at, "2026-11-15 09:30:00");
}

TEST_F(EmployeesTest, DifferentStaffNumbersGetTheirOwnRows) {
  int32_t a = Save(Valid("EMP001"));
  int32_t b = Save(Valid("EMP002"));
  EXPECT_NE(a, b);
  EXPECT_EQ(EmployeeCount(), 2);
  EXPECT_EQ(Row(b).staff_no, "EMP002");
}

// Each case runs a single save against the shared database and checks three things: the exact
// error text, the returned id, and whether the row count moved.
TEST_F(EmployeesTest, ChecksRunInOrderAndARefusalWritesNothing) {
  constexpr const char* kStaff = "Please enter a valid Staff Number (e.g. EMP001).";
  constexpr const char* kName = "Employee full name is required.";
  constexpr const char* kBasic = "Basic monthly salary must be greater than KES 0.00.";
  constexpr const char* kAllowance = "House and transport allowances cannot be negative.";
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string staff_no;
    std::string full_name;
    double basic;
    double house;
    double transport;
    const char* error;  // empty: accepted
  };
  // The checks run in the order staff number, name, basic salary, allowances, and the first
  // failure wins. "-e- " normalises to the single character "E" and is refused, while "e1" becomes
  // "E1" and is accepted. EMP012 is refused three times before its accepted case, and because
  // refusals write nothing, it is still new when that case saves it.
  const Case cases[] = {
      {"one character after normalising", "-e- ", "Jane", 100, 0, 0, kStaff},
      {"only punctuation", " /-/ ", "Jane", 100, 0, 0, kStaff},
      {"two characters accepted", "e1", "Jane", 100, 0, 0, ""},
      {"staff number checked before name", "E", "  ", 0, -1, -1, kStaff},
      {"blank name", "EMP010", " \t ", 100, 0, 0, kName},
      {"name checked before salary", "EMP010", "", 0, -1, 0, kName},
      {"basic 0.009 refused", "EMP010", "Jane", 0.009, 0, 0, kBasic},
      {"basic negative refused", "EMP010", "Jane", -100, 0, 0, kBasic},
      {"basic not a number refused", "EMP010", "Jane", kNaN, 0, 0, kBasic},
      {"salary checked before allowances", "EMP010", "Jane", 0, -5, 0, kBasic},
      {"basic 0.01 accepted", "EMP011", "Jane", 0.01, 0, 0, ""},
      {"negative house", "EMP012", "Jane", 100, -0.01, 0, kAllowance},
      {"negative transport", "EMP012", "Jane", 100, 0, -1, kAllowance},
      {"allowance not a number", "EMP012", "Jane", 100, kNaN, 0, kAllowance},
      {"zero allowances accepted", "EMP012", "Jane", 100, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmployeeInput in = Valid(c.staff_no);
    in.full_name = c.full_name;
    in.basic_salary_kes = c.basic;
    in.house_allowance_kes = c.house;
    in.transport_allowance_kes = c.transport;
    // The count is read for each case, because the accepted cases add rows as the loop goes on.
    int64_t before = EmployeeCount();
    int32_t id = -1;
    std::string error = "stale";
    bool ok = db().SaveEmployee(in, id, error);
    EXPECT_EQ(error, c.error);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(ok);
      EXPECT_GT(id, 0);
      EXPECT_EQ(EmployeeCount(), before + 1);
    } else {
      EXPECT_FALSE(ok);
      // A refusal sets id to 0 rather than leaving the caller's -1.
      EXPECT_EQ(id, 0);
      EXPECT_EQ(EmployeeCount(), before);
    }
  }
}

// "emp001" matches the stored EMP001, so this is an edit; because its basic of 0.009 is refused,
// the old name, basic and gross must stay.
TEST_F(EmployeesTest, RefusedEditLeavesTheStoredEmployeeAlone) {
  int32_t id = Save(Valid("EMP001"));
  EmployeeRow before = Row(id);
  TEmployeeInput edit = Valid("emp001");
  edit.full_name = "Changed Name";
  edit.basic_salary_kes = 0.009;
  int32_t out = -1;
  std::string error;
  EXPECT_FALSE(db().SaveEmployee(edit, out, error));
  EXPECT_EQ(out, 0);
  EmployeeRow after = Row(id);
  EXPECT_EQ(after.full_name, before.full_name);
  EXPECT_EQ(after.basic, before.basic);
  EXPECT_EQ(after.gross, before.gross);
}

// The quotes and semicolons are stored exactly as typed, and a count of 1 shows the employees
// table is still there.
TEST_F(EmployeesTest, TypedTextIsStoredAsDataNotSql) {
  TEmployeeInput in = Valid("EMP001");
  in.full_name = "Robert'); DROP TABLE employees; --";
  in.bank_account = "x' OR '1'='1";
  EmployeeRow r = Row(Save(in));
  EXPECT_EQ(r.full_name, "Robert'); DROP TABLE employees; --");
  EXPECT_EQ(r.bank_account, "x' OR '1'='1");
  EXPECT_EQ(EmployeeCount(), 1);
}

}  // namespace
}  // namespace hrp
