// IssueSalaryAdvance, FindAdvanceByRef and GetSalaryAdvance: the cap shield and its message, the
// duplicate reference guard, the defaults, and that refusals and faults write nothing.
#include <limits>
#include <string>
#include <vector>

#include "payroll_fixture.h"

namespace hrp {
namespace {

using testing::PayrollDbTest;

class AdvancesTest : public PayrollDbTest {
 protected:
  // The helper's argument order differs from IssueSalaryAdvance's order (id, month, reason, ref,
  // amount); it copies the message and record out only through pointers that are not null.
  bool Issue(int32_t id, double amount, const std::string& ref = "", std::string* error = nullptr,
             TSalaryAdvanceRecord* out = nullptr, const std::string& month = "2026-11",
             const std::string& reason = "") {
    TSalaryAdvanceRecord record;
    std::string message;
    const bool ok = db().IssueSalaryAdvance(id, month, reason, ref, amount, record, message);
    if (error) *error = message;
    if (out) *out = record;
    return ok;
  }
};

// Each employee's three pay figures (30000, 6000 and 4000) add up to the 40,000 gross in the
// messages. The cap is pct × gross, and Available is the cap minus the open balance, but never
// below 0. For example, 25% gives 10,000, and with 15,000 already open nothing is left. 33.6%
// gives 13,440, while the message rounds the percent to 34.
TEST_F(AdvancesTest, CapShieldCountsEverythingStillOpen) {
  struct Row {
    const char* name;
    double cap_pct, open, request;
    std::string error;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {"up to the cap", 50, 0, 20000, ""},
      {"a cent over the cap", 50, 0, 20000.01,
       "SALARY ADVANCE CAP SHIELD: Requested KES 20,000.01 exceeds the 50% monthly gross salary "
       "cap (Monthly Gross: KES 40,000.00, Max Cap: KES 20,000.00, Already Open: KES 0.00, "
       "Available: KES 20,000.00)."},
      {"what is left after earlier advances", 50, 15000, 5000, ""},
      {"more than is left", 50, 15000, 6000,
       "SALARY ADVANCE CAP SHIELD: Requested KES 6,000.00 exceeds the 50% monthly gross salary "
       "cap (Monthly Gross: KES 40,000.00, Max Cap: KES 20,000.00, Already Open: KES 15,000.00, "
       "Available: KES 5,000.00)."},
      {"cap 0 refuses everything", 0, 0, 100,
       "SALARY ADVANCE CAP SHIELD: Requested KES 100.00 exceeds the 0% monthly gross salary cap "
       "(Monthly Gross: KES 40,000.00, Max Cap: KES 0.00, Already Open: KES 0.00, Available: "
       "KES 0.00)."},
      {"open above a lowered cap shows nothing available", 25, 15000, 1,
       "SALARY ADVANCE CAP SHIELD: Requested KES 1.00 exceeds the 25% monthly gross salary cap "
       "(Monthly Gross: KES 40,000.00, Max Cap: KES 10,000.00, Already Open: KES 15,000.00, "
       "Available: KES 0.00)."},
      {"percent printed without decimals", 33.6, 0, 15000,
       "SALARY ADVANCE CAP SHIELD: Requested KES 15,000.00 exceeds the 34% monthly gross salary "
       "cap (Monthly Gross: KES 40,000.00, Max Cap: KES 13,440.00, Already Open: KES 0.00, "
       "Available: KES 13,440.00)."},
  };
  // Each row gets a new employee, so the open balance set by SetOpenAdvances is the only one
  // counted.
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ChangeSettings([&](THrSettings& s) { s.max_advance_pct = r.cap_pct; });
    const int32_t id = AddEmployee("EMP00" + std::to_string(++n), 30000, 6000, 4000);
    SetOpenAdvances(id, r.open);
    const testing::DbSnapshot before = Snapshot();
    std::string error;
    TSalaryAdvanceRecord advance;
    const bool ok = Issue(id, r.request, "", &error, &advance);
    EXPECT_EQ(error, r.error);
    if (r.error.empty()) {
      ASSERT_TRUE(ok);
      EXPECT_EQ(advance.amount_kes, r.request);
      EXPECT_EQ(advance.gross_salary_kes, 40000);
      EXPECT_EQ(advance.open_advances_after_kes, r.open + r.request);
      EXPECT_EQ(OpenAdvances(id), r.open + r.request);
    } else {
      EXPECT_FALSE(ok);
      // A refusal must leave the whole database as it was, not only the balance.
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(AdvancesTest, IssuedAdvanceCarriesItsDefaultsAndEmployee) {
  const int32_t id = AddEmployee("EMP001", 40000);
  TSalaryAdvanceRecord a;
  std::string error;
  // 2500.004 is stored as 2500.00, the month is cut to YYYY-MM, and the blank reason and reference
  // take the defaults checked below.
  ASSERT_TRUE(Issue(id, 2500.004, "  ", &error, &a, "2026-11-30", "  ")) << error;
  EXPECT_EQ(a.voucher_no, "SADV-2026-0001");
  EXPECT_EQ(a.ref_code, "SADV-2026-0001");  // a blank reference becomes the voucher number
  EXPECT_EQ(a.reason, "Mid-Month Salary Advance");
  EXPECT_EQ(a.advance_month, "2026-11");
  EXPECT_EQ(a.amount_kes, 2500);
  EXPECT_EQ(a.open_advances_after_kes, 2500);
  EXPECT_EQ(a.employee_id, id);
  EXPECT_EQ(a.staff_no, "EMP001");
  EXPECT_EQ(a.full_name, "Employee EMP001");
  EXPECT_EQ(a.dept_name, "Finance");
  EXPECT_EQ(a.created_at, "2026-11-15 10:00:00");

  TSalaryAdvanceRecord typed;
  // The reference is trimmed and upper-cased, the reason is trimmed, and the running balance adds
  // up to 2500 + 1000 = 3500.
  ASSERT_TRUE(Issue(id, 1000, " mpesa-abc123 ", &error, &typed, "", " School fees ")) << error;
  EXPECT_EQ(typed.voucher_no, "SADV-2026-0002");
  EXPECT_EQ(typed.ref_code, "MPESA-ABC123");
  EXPECT_EQ(typed.reason, "School fees");
  EXPECT_EQ(typed.advance_month, "2026-11");  // empty month is the current one
  EXPECT_EQ(typed.open_advances_after_kes, 3500);

  TSalaryAdvanceRecord read;
  // The lookup trims surrounding whitespace, including the newline, before it matches the voucher
  // number.
  ASSERT_TRUE(db().GetSalaryAdvance(" SADV-2026-0002\n", read));
  EXPECT_EQ(read.id, typed.id);
  EXPECT_EQ(read.ref_code, "MPESA-ABC123");
  // A failed lookup clears the record rather than leaving the earlier values in it.
  EXPECT_FALSE(db().GetSalaryAdvance("", read));
  EXPECT_EQ(read.voucher_no, "");
  EXPECT_FALSE(db().GetSalaryAdvance("SADV-2026-0099", read));
}

TEST_F(AdvancesTest, ReferenceIsUniqueWhateverTheLetterCase) {
  const int32_t id = AddEmployee("EMP001", 40000);
  const int32_t other = AddEmployee("EMP002", 40000);
  std::string error;
  ASSERT_TRUE(Issue(id, 1000, "mpesa-abc123", &error)) << error;

  const testing::DbSnapshot before = Snapshot();
  // The guard compares the reference after trimming and upper-casing, and it does so across
  // employees, not just for one.
  EXPECT_FALSE(Issue(other, 1000, " Mpesa-Abc123 ", &error));
  EXPECT_EQ(error,
            "DUPLICATE REF GUARD: Advance reference \"MPESA-ABC123\" was already used on "
            "SADV-2026-0001.");
  EXPECT_EQ(Snapshot(), before);

  std::string voucher;
  EXPECT_TRUE(db().FindAdvanceByRef("MPESA-ABC123", voucher));
  EXPECT_EQ(voucher, "SADV-2026-0001");
  // An empty reference finds nothing and clears the voucher output.
  EXPECT_FALSE(db().FindAdvanceByRef("", voucher));
  EXPECT_EQ(voucher, "");
  EXPECT_FALSE(db().FindAdvanceByRef("MPESA-XYZ", voucher));
}

TEST_F(AdvancesTest, RefusalsAreCheckedInOrderAndWriteNothing) {
  const int32_t id = AddEmployee("EMP001", 40000);
  // This advance claims the reference "TAKEN" for the rows below.
  ASSERT_TRUE(Issue(id, 100, "TAKEN"));
  struct Row {
    const char* name;
    int32_t id;
    double amount;
    std::string month, ref, error;
  };
  const std::string amount_error = "Salary advance amount must be greater than KES 0.00.";
  const std::string month_error =
      "Please provide a valid advance period in YYYY-MM format (e.g. 2026-11).";
  // Checks run in this order: amount, month, reference, employee. Each row fails two checks and
  // expects the first one's message. 0.009 counts as no amount, NaN is refused like a negative
  // amount, and 1999-12 is refused even though its format is valid.
  const std::vector<Row> rows = {
      {"amount within the tolerance", id, 0.009, "2026-11", "", amount_error},
      {"negative amount", id, -50, "2026-11", "", amount_error},
      {"NaN amount", id, std::numeric_limits<double>::quiet_NaN(), "2026-11", "", amount_error},
      {"amount before month", id, 0, "bad", "", amount_error},
      {"bad month", id, 100, "1999-12", "", month_error},
      {"month before reference", id, 100, "2026-1", "taken", month_error},
      {"reference before employee", 999, 100, "2026-11", "taken",
       "DUPLICATE REF GUARD: Advance reference \"TAKEN\" was already used on SADV-2026-0001."},
      {"missing employee", 999, 100, "2026-11", "", "Selected employee record was not found."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::DbSnapshot before = Snapshot();
    // Checking the change count as well proves that no statement wrote and was then rolled back.
    const int64_t changes = TotalChanges();
    std::string error;
    TSalaryAdvanceRecord out;
    out.voucher_no = "stale";
    EXPECT_FALSE(Issue(r.id, r.amount, r.ref, &error, &out, r.month));
    EXPECT_EQ(error, r.error);
    // A refusal clears the output record, so the "stale" voucher number must be gone.
    EXPECT_EQ(out.voucher_no, "");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(TotalChanges(), changes);
  }
}

TEST_F(AdvancesTest, FailureBetweenTheTwoWritesLeavesNeither) {
  const int32_t id = AddEmployee("EMP001", 40000);
  SetOpenAdvances(id, 1000);
  // The advance insert fails after the balance update has run; both writes must go back together.
  BreakInsertsInto("salary_advances");
  const testing::DbSnapshot before = Snapshot();
  TSalaryAdvanceRecord out;
  std::string error;
  // A database fault is thrown as DbError, not reported through the false return and message.
  EXPECT_THROW(db().IssueSalaryAdvance(id, "2026-11", "", "", 500, out, error), DbError);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(OpenAdvances(id), 1000);
}

TEST_F(AdvancesTest, PayslipTakesBackEveryOpenAdvance) {
  const int32_t id = AddEmployee("EMP001", 40000, 6000, 4000);
  ASSERT_TRUE(Issue(id, 3000, "", nullptr, nullptr, "2026-10"));
  ASSERT_TRUE(Issue(id, 2000, "", nullptr, nullptr, "2026-11"));
  TPayslipInput in;
  in.employee_id = id;
  in.payroll_month = "2026-11";
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(in, p, error)) << error;
  // Both open advances are taken back, including the one from October; 39,029.15 net before
  // recovery minus 5,000 gives 34,029.15.
  EXPECT_EQ(p.advance_recovered_kes, 5000);
  EXPECT_EQ(p.net_pay_kes, 34029.15);
  EXPECT_EQ(OpenAdvances(id), 0);
  // With the balance cleared the whole cap is available again.
  EXPECT_TRUE(Issue(id, 25000));
}

}  // namespace
}  // namespace hrp
