// LoadTotals: the dashboard's headline numbers over every month, in four aggregate queries.
#include "db/hr_payroll_db.h"
#include "format/money_format.h"

namespace hrp {

// `out` is reset first, so no field keeps an earlier value. Each query sits in its own block, so
// its statement is finalized before the next query opens. These aggregates have no GROUP BY and
// return exactly one row, so the row is read without checking Eof, and COALESCE turns the NULL
// that SUM gives over no rows into 0.
void THrPayrollDB::LoadTotals(TPayrollTotals& out) {
  out = TPayrollTotals{};
  {
    // Only rows with is_active = 1 count here; the payslip, advance and attendance queries below
    // cover every row.
    ResultSet r = OpenQuery(
        "SELECT COUNT(*) AS cnt,   COALESCE(SUM(monthly_gross_kes), 0) AS gross_roll,   "
        "COALESCE(SUM(open_advances_kes), 0) AS open_adv FROM employees WHERE is_active = 1;");
    // COUNT(*) comes back as a 64-bit integer and is narrowed to int32 for the totals record.
    out.activeEmployeeCount = static_cast<int32_t>(r.Int("cnt"));
    out.totalMonthlyGrossRollKES = r.Real("gross_roll");
    out.totalOpenAdvancesKES = r.Real("open_adv");
  }
  {
    ResultSet r = OpenQuery(
        "SELECT COUNT(*) AS cnt,   COALESCE(SUM(gross_pay_kes), 0) AS gp,   "
        "COALESCE(SUM(net_pay_kes), 0) AS np,   COALESCE(SUM(paye_kes), 0) AS paye,   "
        "COALESCE(SUM(sha_kes), 0) AS sha,   COALESCE(SUM(nssf_employee_kes), 0) AS nssf_e,   "
        "COALESCE(SUM(nssf_employer_kes), 0) AS nssf_r,   "
        "COALESCE(SUM(housing_levy_emp_kes), 0) AS ahl_e,   "
        "COALESCE(SUM(housing_levy_er_kes), 0) AS ahl_r,   "
        "COALESCE(SUM(advance_recovered_kes), 0) AS adv_rec FROM payslips;");
    out.payslipCount = static_cast<int32_t>(r.Int("cnt"));
    out.totalGrossProcessedKES = r.Real("gp");
    out.totalNetDisbursedKES = r.Real("np");
    out.totalPayeKES = r.Real("paye");
    out.totalShaKES = r.Real("sha");
    out.totalNssfEmpKES = r.Real("nssf_e");
    out.totalNssfErKES = r.Real("nssf_r");
    out.totalHousingEmpKES = r.Real("ahl_e");
    out.totalHousingErKES = r.Real("ahl_r");
    out.totalAdvancesRecoveredKES = r.Real("adv_rec");
    // Only the remittance is rounded: it is the one figure paid out as a single amount.
    out.totalStatutoryRemittanceKES =
        RoundMoney(out.totalPayeKES + out.totalShaKES + out.totalNssfEmpKES + out.totalNssfErKES +
                   out.totalHousingEmpKES + out.totalHousingErKES);
  }
  {
    ResultSet r = OpenQuery(
        "SELECT COUNT(*) AS cnt, COALESCE(SUM(amount_kes), 0) AS tot FROM salary_advances;");
    out.advanceCount = static_cast<int32_t>(r.Int("cnt"));
    out.totalAdvancesIssuedKES = r.Real("tot");
  }
  {
    ResultSet r = OpenQuery("SELECT COUNT(*) AS cnt FROM attendance_logs;");
    out.attendanceLogCount = static_cast<int32_t>(r.Int("cnt"));
  }
}

}  // namespace hrp
