// Document numbers: row count plus one across years, the probe past taken numbers, and the kept
// row count staying exact when rows change behind its back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/hr_payroll_db.h"
#include "format/clock.h"
#include "test_support.h"

namespace hrp {
namespace {

// One numbered document type: its prefix, its table and number column, and an INSERT that adds one
// row with the number bound as :no.
struct DocKind {
  const char* prefix;
  const char* table;
  const char* column;
  const char* insert;  // one row with the number as :no
};

// The one named parameter fills both payslip_no and payroll_month, so only the number changes from
// row to row; employee_id 1 is the employee inserted in SetUp.
const DocKind kPayslips = {
    "SLP", "payslips", "payslip_no",
    "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
    "house_allowance_kes, transport_allowance_kes, bonus_overtime_kes, unpaid_absent_ded_kes, "
    "gross_pay_kes, nssf_employee_kes, nssf_employer_kes, sha_kes, housing_levy_emp_kes, "
    "housing_levy_er_kes, taxable_pay_kes, gross_tax_kes, personal_relief_kes, paye_kes, "
    "advance_recovered_kes, total_deductions_kes, net_pay_kes, open_advances_after_kes, "
    "payment_channel, payment_ref, notes, created_at) VALUES (:no, 1, :no, 1, 0, 0, 0, 0, 1, 0, "
    "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'Bank EFT', '', '', '2026-01-01 00:00:00');"};
const DocKind kAdvances = {
    "SADV", "salary_advances", "voucher_no",
    "INSERT INTO salary_advances (voucher_no, employee_id, advance_month, reason, ref_code, "
    "amount_kes, gross_salary_kes, open_advances_after_kes, created_at) VALUES (:no, 1, "
    "'2026-06', '', '', 1, 1, 1, '2026-01-01 00:00:00');"};
const DocKind kAttendance = {
    "ATT", "attendance_logs", "log_no",
    "INSERT INTO attendance_logs (log_no, employee_id, payroll_month, notes, created_at) VALUES "
    "(:no, 1, '2026-06', '', '2026-01-01 00:00:00');"};

// Formats prefix-year-number, padding the number to at least four digits: ("SLP", 2026, 7) gives
// "SLP-2026-0007". %.4d pads but never cuts, so 10000 prints in full.
std::string No(const char* prefix, int year, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%.4d-%.4d", prefix, year, n);
  return buf;
}

// Runs SQL on a second connection, as a backup restore would.
void ExecOtherConnection(const std::string& path, const std::string& sql) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // A second connection would otherwise fail at once with SQLITE_BUSY while the store holds a
  // lock; this makes it wait up to 5 seconds.
  sqlite3_busy_timeout(other, 5000);
  char* err = nullptr;
  int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free releases err.
  std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(other);
  // The assertion comes after close, so the handle is released even when the SQL fails.
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Members are public so the table of changes below can reach them.
class NumberingTest : public ::testing::Test {
 public:
  // Pins the clock to noon on 15 June 2026 (tm_mon 5 is June). It then inserts employee 1, which
  // every DocKind insert refers to.
  void SetUp() override {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::time_t pinned = std::mktime(&tm);
    SetClockForTesting([pinned] { return pinned; });
    path_ = dir_ / "data/hr_payroll.sqlite3";
    db_ = std::make_unique<THrPayrollDB>(path_);
    WriteTransaction tx = db().BeginWrite();
    ExecOrThrow(db().handle(),
                "INSERT INTO employees (id, staff_no, full_name, job_title, dept_name, kra_pin, "
                "sha_no, nssf_no, phone, bank_account, created_at) VALUES (1, 'EMP001', 'A', '', "
                "'', '', '', '', '', '', '2026-01-01 00:00:00');");
    tx.Commit();
  }
  void TearDown() override {
    db_.reset();
    SetClockForTesting({});
  }

  THrPayrollDB& db() { return *db_; }

  // One prepared statement is reused for every number; Reset clears the previous run before the
  // next bind, and all the rows commit together.
  void Insert(const DocKind& kind, const std::vector<std::string>& numbers) {
    WriteTransaction tx = db().BeginWrite();
    Statement st = db().Prepare(kind.insert);
    for (const std::string& no : numbers) {
      st.Reset();
      st.Bind(":no", no).Run();
    }
    tx.Commit();
  }

  // count + 1 read from the table itself, then probed upward: the rule without any shortcut.
  std::string Expected(const DocKind& kind, int year = 2026) {
    // Numbers from every year go into the set, so rows from 2025 count toward n too.
    std::set<std::string> taken;
    Statement st = db().Prepare(std::string("SELECT ") + kind.column + " FROM " + kind.table);
    while (st.Step()) taken.insert(st.Text(0));
    // With {0001, 0002, 0004} the count gives n = 4; 0004 is taken, so the loop settles on 0005.
    int n = static_cast<int>(taken.size()) + 1;
    while (taken.count(No(kind.prefix, year, n))) ++n;
    return No(kind.prefix, year, n);
  }

  std::string Next(const DocKind& kind) {
    return db().NextDocumentNo(kind.prefix, kind.table, kind.column);
  }

  // Numbers one document the way an operation does: inside its transaction, then inserts it.
  std::string IssueOne(const DocKind& kind) {
    // Numbering and inserting in one transaction means the next call sees this row.
    WriteTransaction tx = db().BeginWrite();
    std::string no = Next(kind);
    db().Prepare(kind.insert).Bind(":no", no).Run();
    tx.Commit();
    return no;
  }

  testing::TempDir dir_;
  std::string path_;
  std::unique_ptr<THrPayrollDB> db_;
};

std::vector<std::string> Range(const char* prefix, int year, int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back(No(prefix, year, n));
  return out;
}

TEST_F(NumberingTest, EmptyTablesStartAtOneForEachDocument) {
  EXPECT_EQ(Next(kPayslips), "SLP-2026-0001");
  EXPECT_EQ(Next(kAdvances), "SADV-2026-0001");
  EXPECT_EQ(Next(kAttendance), "ATT-2026-0001");
}

// 150 rows, all from 2025, give a count of 150; the next number is 151, under the clock's year
// 2026.
TEST_F(NumberingTest, CountsRowsOfEveryYear) {
  Insert(kPayslips, Range("SLP", 2025, 1, 150));
  EXPECT_EQ(Next(kPayslips), "SLP-2026-0151");
}

TEST_F(NumberingTest, TakenNumberIsSkipped) {
  // Three payslips, one of them restored as SLP-2026-0004.
  Insert(kPayslips, {"SLP-2026-0001", "SLP-2026-0002", "SLP-2026-0004"});
  EXPECT_EQ(Next(kPayslips), "SLP-2026-0005");
}

TEST_F(NumberingTest, RunOfTakenNumbersIsSkipped) {
  Insert(kAttendance, {"ATT-2026-0003", "ATT-2026-0004", "ATT-2026-0005"});
  // The count is 3, so n = 4; 4 and 5 are taken, so the result is 6.
  EXPECT_EQ(Next(kAttendance), "ATT-2026-0006");
}

// 9999 rows give 10000, which %.4d prints in five digits.
TEST_F(NumberingTest, TenThousandthNumberHasFiveDigits) {
  Insert(kAdvances, Range("SADV", 2025, 1, 9999));
  EXPECT_EQ(Next(kAdvances), "SADV-2026-10000");
}

TEST_F(NumberingTest, YearComesFromTheClock) {
  Insert(kPayslips, {"SLP-2026-0001"});
  std::tm tm{};
  tm.tm_year = 2027 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  SetClockForTesting([t] { return t; });
  // The count is 1, so n = 2, and the year now comes from the clock: 2027.
  EXPECT_EQ(Next(kPayslips), "SLP-2027-0002");
}

// Only the three known table and column pairs are accepted. An unknown table, a column with extra
// text, and a real column paired with the wrong table each throw DbError.
TEST_F(NumberingTest, OnlyTheThreeNumberedTablesAreAccepted) {
  EXPECT_THROW(db().NextDocumentNo("EMP", "employees", "staff_no"), DbError);
  EXPECT_THROW(db().NextDocumentNo("SLP", "payslips", "payslip_no; DROP TABLE x"), DbError);
  EXPECT_THROW(db().NextDocumentNo("SLP", "salary_advances", "payslip_no"), DbError);
}

TEST_F(NumberingTest, SuccessiveDocumentsFollowTheRule) {
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    std::string expected = Expected(kPayslips);
    EXPECT_EQ(IssueOne(kPayslips), expected);
  }
  // 25 payslips are issued, so the count is 25 and the next number is 0026.
  EXPECT_EQ(Next(kPayslips), "SLP-2026-0026");
}

// Deletes the two rows just below the newest one: the kept count's last row survives, and
// count + 1 then lands on a freed number, so a stale count would give a different answer.
constexpr const char* kDeleteBelowNewest =
    "DELETE FROM payslips WHERE id IN (SELECT id FROM payslips ORDER BY id DESC LIMIT 2 "
    "OFFSET 1);";

TEST_F(NumberingTest, StaysExactWhenRowsChangeBehindTheKeptCount) {
  // Each step is a name plus a plain function pointer; the lambdas below capture nothing, so they
  // convert to it.
  struct Step {
    const char* name;
    void (*change)(NumberingTest&);
  };
  const Step steps[] = {
      {"rows deleted through another connection",
       [](NumberingTest& t) { ExecOtherConnection(t.path_, kDeleteBelowNewest); }},
      {"rows deleted through the store's own connection",
       [](NumberingTest& t) { ExecOrThrow(t.db().handle(), kDeleteBelowNewest); }},
      {"operation rolled back after numbering and inserting twice",
       [](NumberingTest& t) {
         // This transaction is never committed, so any kept count that moved past the two rows
         // must not be trusted once the step returns.
         WriteTransaction tx = t.db().BeginWrite();
         std::string first = t.Next(kPayslips);
         t.db().Prepare(kPayslips.insert).Bind(":no", first).Run();
         std::string second = t.Next(kPayslips);
         // The first row is already inserted inside the transaction, so numbering again must move
         // past it.
         EXPECT_NE(first, second);
         t.db().Prepare(kPayslips.insert).Bind(":no", second).Run();
       }},
      {"newest row deleted through the store's own connection",
       [](NumberingTest& t) {
         ExecOrThrow(t.db().handle(),
                     "DELETE FROM payslips WHERE id = (SELECT MAX(id) FROM payslips);");
       }},
      {"whole table emptied through the store's own connection",
       [](NumberingTest& t) { ExecOrThrow(t.db().handle(), "DELETE FROM payslips;"); }},
      {"rows added through another connection",
       [](NumberingTest& t) {
         // Forty 2025 attendance rows are added outside the store, so any kept attendance count
         // falls 40 behind the table.
         ExecOtherConnection(t.path_,
                             "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                             "WHERE x < 40) INSERT INTO attendance_logs (log_no, employee_id, "
                             "payroll_month, notes, created_at) SELECT printf('ATT-2025-%04d', "
                             "x), 1, '2026-06', '', '' FROM n;");
       }},
  };
  // The steps run one after another on the same database, so each one starts from the rows the
  // earlier steps left behind.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Prime the kept counts up to the newest row, change the tables, then number again.
    for (int i = 0; i < 4; ++i) {
      IssueOne(kPayslips);
      IssueOne(kAttendance);
    }
    // One more bare call for each kind brings the kept counts up to date just before the change.
    Next(kPayslips);
    Next(kAttendance);
    step.change(*this);
    for (int i = 0; i < 3; ++i) {
      // A bare Next and a real issue must both match the rule worked out from the table itself.
      // The loop runs three times, so each number issued after the change is checked again.
      EXPECT_EQ(Next(kPayslips), Expected(kPayslips));
      EXPECT_EQ(Next(kAttendance), Expected(kAttendance));
      std::string expected = Expected(kPayslips);
      EXPECT_EQ(IssueOne(kPayslips), expected);
    }
  }
}

}  // namespace
}  // namespace hrp
