// LoadTotals: the dashboard aggregates over all months.
#include <string>

#include "payroll_fixture.h"

namespace hrp {
namespace {

using testing::PayrollDbTest;

class TotalsTest : public PayrollDbTest {};

// The fields are preset to nonzero values so the test proves LoadTotals overwrites every total
// rather than adding to what the caller passed in.
TEST_F(TotalsTest, EmptyDatabaseIsAllZero) {
  TPayrollTotals t;
  t.payslipCount = 7;
  t.totalPayeKES = 1;
  db().LoadTotals(t);
  const TPayrollTotals zero;
  // Compared with a default-constructed value rather than a literal, whatever that default is.
  EXPECT_EQ(t.activeEmployeeCount, zero.activeEmployeeCount);
  EXPECT_EQ(t.payslipCount, 0);
  EXPECT_EQ(t.advanceCount, 0);
  EXPECT_EQ(t.attendanceLogCount, 0);
  for (double v : {t.totalMonthlyGrossRollKES, t.totalGrossProcessedKES, t.totalNetDisbursedKES,
                   t.totalPayeKES, t.totalShaKES, t.totalNssfEmpKES, t.totalNssfErKES,
                   t.totalHousingEmpKES, t.totalHousingErKES, t.totalStatutoryRemittanceKES,
                   t.totalOpenAdvancesKES, t.totalAdvancesIssuedKES, t.totalAdvancesRecoveredKES})
    EXPECT_EQ(v, 0);
}

TEST_F(TotalsTest, OnePayslipOfFiftyThousand) {
  // The three amounts sum to 50000, which is both the monthly gross roll and the gross processed.
  const int32_t id = AddEmployee("EMP001", 40000, 6000, 4000);
  TPayslipInput in;
  in.employee_id = id;
  in.payroll_month = "2026-11";
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(in, p, error)) << error;

  TPayrollTotals t;
  db().LoadTotals(t);
  EXPECT_EQ(t.activeEmployeeCount, 1);
  EXPECT_EQ(t.totalMonthlyGrossRollKES, 50000);
  EXPECT_EQ(t.payslipCount, 1);
  EXPECT_EQ(t.totalGrossProcessedKES, 50000);
  // Net pay is gross minus the employee deductions: 50000 − 5845.85 PAYE − 1375 SHA − 3000 NSSF −
  // 750 housing = 39029.15.
  EXPECT_EQ(t.totalNetDisbursedKES, 39029.15);
  EXPECT_EQ(t.totalPayeKES, 5845.85);
  EXPECT_EQ(t.totalShaKES, 1375);
  EXPECT_EQ(t.totalNssfEmpKES, 3000);
  EXPECT_EQ(t.totalNssfErKES, 3000);
  EXPECT_EQ(t.totalHousingEmpKES, 750);
  EXPECT_EQ(t.totalHousingErKES, 750);
  // The statutory remittance adds both employee and employer shares: 5845.85 + 1375 + 3000 + 3000
  // + 750 + 750 = 14720.85.
  EXPECT_EQ(t.totalStatutoryRemittanceKES, 14720.85);
}

// Three employees take advances of 5000, 2000 and 3000. Only the first is paid a payslip, the
// second gets an attendance log, and the third is deactivated afterwards.
TEST_F(TotalsTest, AdvancesIssuedCountEveryAdvanceWhileOpenCountsActiveEmployeesOnly) {
  const int32_t paid = AddEmployee("EMP001", 40000, 6000, 4000);
  const int32_t owing = AddEmployee("EMP002", 20000);
  const int32_t gone = AddEmployee("EMP003", 20000);
  TSalaryAdvanceRecord a;
  std::string error;
  ASSERT_TRUE(db().IssueSalaryAdvance(paid, "2026-11", "", "", 5000, a, error)) << error;
  ASSERT_TRUE(db().IssueSalaryAdvance(owing, "2026-11", "", "", 2000, a, error)) << error;
  ASSERT_TRUE(db().IssueSalaryAdvance(gone, "2026-11", "", "", 3000, a, error)) << error;
  TPayslipInput in;
  in.employee_id = paid;
  in.payroll_month = "2026-11";
  TPayslipRecord p;
  ASSERT_TRUE(db().GeneratePayslip(in, p, error)) << error;
  TAttendanceLogRecord log;
  ASSERT_TRUE(db().RecordAttendance(owing, "2026-11", 21, 1, 0, "", log, error)) << error;
  {
    WriteTransaction tx = db().BeginWrite();
    // Deactivated directly in SQL after its advance was issued, so that advance is still counted
    // as issued.
    db().Prepare("UPDATE employees SET is_active = 0 WHERE id = :id;").Bind(":id", gone).Run();
    tx.Commit();
  }

  TPayrollTotals t;
  db().LoadTotals(t);
  EXPECT_EQ(t.activeEmployeeCount, 2);
  // The roll is 50000 + 20000 for the two active employees; the deactivated one's 20000 is left
  // out.
  EXPECT_EQ(t.totalMonthlyGrossRollKES, 70000);
  EXPECT_EQ(t.advanceCount, 3);
  // Issued covers all three advances (5000 + 2000 + 3000), while recovered is the 5000 taken back
  // on the one payslip.
  EXPECT_EQ(t.totalAdvancesIssuedKES, 10000);
  EXPECT_EQ(t.totalAdvancesRecoveredKES, 5000);
  EXPECT_EQ(t.totalOpenAdvancesKES, 2000);  // the inactive employee's 3000 is not counted
  EXPECT_EQ(t.attendanceLogCount, 1);
  EXPECT_EQ(t.payslipCount, 1);
}

}  // namespace
}  // namespace hrp
