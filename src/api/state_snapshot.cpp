#include "api/state_snapshot.h"

#include <algorithm>
#include <cstdio>

#include "db/hr_payroll_db.h"
#include "format/clock.h"

namespace hrp {
namespace {

using nlohmann::ordered_json;

// Column readers with the snapshot's NULL rules: text "" and numbers 0.
std::string TextOf(const ResultSet& rs, const char* column) { return rs.Text(column); }
double NumberOf(const ResultSet& rs, const char* column) { return rs.Real(column); }
int64_t IntegerOf(const ResultSet& rs, const char* column) { return rs.Int(column); }

ordered_json Kpis(const TPayrollTotals& t) {
  ordered_json k;
  k["activeEmployeeCount"] = t.activeEmployeeCount;
  k["totalMonthlyGrossRollKES"] = t.totalMonthlyGrossRollKES;
  k["payslipCount"] = t.payslipCount;
  k["advanceCount"] = t.advanceCount;
  k["attendanceLogCount"] = t.attendanceLogCount;
  k["totalGrossProcessedKES"] = t.totalGrossProcessedKES;
  k["totalNetDisbursedKES"] = t.totalNetDisbursedKES;
  k["totalPayeKES"] = t.totalPayeKES;
  k["totalShaKES"] = t.totalShaKES;
  k["totalNssfEmpKES"] = t.totalNssfEmpKES;
  k["totalNssfErKES"] = t.totalNssfErKES;
  k["totalHousingEmpKES"] = t.totalHousingEmpKES;
  k["totalHousingErKES"] = t.totalHousingErKES;
  k["totalStatutoryRemittanceKES"] = t.totalStatutoryRemittanceKES;
  k["totalOpenAdvancesKES"] = t.totalOpenAdvancesKES;
  k["totalAdvancesIssuedKES"] = t.totalAdvancesIssuedKES;
  k["totalAdvancesRecoveredKES"] = t.totalAdvancesRecoveredKES;
  return k;
}

struct Milestone {
  const char* code;
  const char* title;
  const char* desc;
  const char* icon;
};

constexpr Milestone kMilestones[5] = {
    {"statutory_engine", "Kenyan PAYE, SHA, NSSF & AHL",
     "Deducts NSSF 6%, SHA 2.75% & AHL 1.5% before computing KRA PAYE bands & KES 2,400 relief",
     "fa-shield-halved"},
    {"staff_onboarded", "KRA PIN, SHA & NSSF Registry",
     "Normalizes Staff Numbers (EMP001), KRA PINs, SHA/NSSF IDs & Bank/M-Pesa accounts",
     "fa-users"},
    {"advance_cap", "50% Gross Advance Cap Shield",
     "Blocks mid-month salary advances exceeding 50% of an employee's monthly gross salary",
     "fa-wallet"},
    {"dupe_month_guard", "Duplicate-Month Payslip Guard",
     "Prevents running two payslips for the same staff member in the same YYYY-MM period",
     "fa-circle-check"},
    {"bulk_b2c_ready", "P10, SHA/NSSF & Bank/B2C Export",
     "Generates Master Muster Roll, KRA P10, SHA/NSSF Schedule, P9A Tax Card & Bulk Spreadsheet",
     "fa-file-invoice-dollar"},
};

ordered_json Progress(const TPayrollTotals& t) {
  const bool staff = t.activeEmployeeCount > 0;
  const bool paid = t.payslipCount > 0;
  double health = 20;
  if (staff) health += 30;
  if (paid) health += 35;
  if (paid && (t.advanceCount > 0 || t.attendanceLogCount > 0 ||
               t.payslipCount >= t.activeEmployeeCount))
    health += 15;
  health = std::min(health, 100.0);

  const bool unlocked[5] = {true, staff, staff, paid, paid};
  ordered_json milestones = ordered_json::array();
  for (int i = 0; i < 5; ++i) {
    ordered_json m;
    m["code"] = kMilestones[i].code;
    m["title"] = kMilestones[i].title;
    m["desc"] = kMilestones[i].desc;
    m["icon"] = kMilestones[i].icon;
    m["unlocked"] = unlocked[i];
    milestones.push_back(std::move(m));
  }
  ordered_json p;
  p["healthPct"] = health;
  p["statusLabel"] = !staff ? "Ready for Staff" : !paid ? "Ready for Payroll" : "Statutory Compliant";
  p["milestones"] = std::move(milestones);
  return p;
}

ordered_json Employees(THrPayrollDB& db) {
  ordered_json list = ordered_json::array();
  for (ResultSet rs = db.OpenQuery("SELECT * FROM employees ORDER BY staff_no ASC;"); !rs.Eof();
       rs.Next()) {
    ordered_json e;
    e["id"] = IntegerOf(rs, "id");
    e["staffNo"] = TextOf(rs, "staff_no");
    e["fullName"] = TextOf(rs, "full_name");
    e["jobTitle"] = TextOf(rs, "job_title");
    e["deptName"] = TextOf(rs, "dept_name");
    e["kraPin"] = TextOf(rs, "kra_pin");
    e["shaNo"] = TextOf(rs, "sha_no");
    e["nssfNo"] = TextOf(rs, "nssf_no");
    e["phone"] = TextOf(rs, "phone");
    e["bankAccount"] = TextOf(rs, "bank_account");
    e["payChannel"] = TextOf(rs, "pay_channel");
    e["basicSalaryKES"] = NumberOf(rs, "basic_salary_kes");
    e["houseAllowanceKES"] = NumberOf(rs, "house_allowance_kes");
    e["transportAllowanceKES"] = NumberOf(rs, "transport_allowance_kes");
    e["monthlyGrossKES"] = NumberOf(rs, "monthly_gross_kes");
    e["openAdvancesKES"] = NumberOf(rs, "open_advances_kes");
    list.push_back(std::move(e));
  }
  return list;
}

ordered_json Payslips(THrPayrollDB& db) {
  ordered_json list = ordered_json::array();
  for (ResultSet rs = db.OpenQuery(
           "SELECT p.*, e.staff_no, e.full_name, e.dept_name, e.phone, e.bank_account FROM "
           "payslips p JOIN employees e ON e.id = p.employee_id ORDER BY p.id DESC LIMIT 80;");
       !rs.Eof(); rs.Next()) {
    ordered_json p;
    p["payslipNo"] = TextOf(rs, "payslip_no");
    p["employeeId"] = IntegerOf(rs, "employee_id");
    p["staffNo"] = TextOf(rs, "staff_no");
    p["employeeName"] = TextOf(rs, "full_name");
    p["deptName"] = TextOf(rs, "dept_name");
    p["phone"] = TextOf(rs, "phone");
    p["bankAccount"] = TextOf(rs, "bank_account");
    p["payrollMonth"] = TextOf(rs, "payroll_month");
    p["overtimePayKES"] = NumberOf(rs, "overtime_pay_kes");
    p["grossPayKES"] = NumberOf(rs, "gross_pay_kes");
    p["nssfEmployeeKES"] = NumberOf(rs, "nssf_employee_kes");
    p["nssfEmployerKES"] = NumberOf(rs, "nssf_employer_kes");
    p["shaKES"] = NumberOf(rs, "sha_kes");
    p["housingLevyEmpKES"] = NumberOf(rs, "housing_levy_emp_kes");
    p["housingLevyErKES"] = NumberOf(rs, "housing_levy_er_kes");
    p["taxablePayKES"] = NumberOf(rs, "taxable_pay_kes");
    p["payeKES"] = NumberOf(rs, "paye_kes");
    p["advanceRecoveredKES"] = NumberOf(rs, "advance_recovered_kes");
    p["otherDeductionsKES"] = NumberOf(rs, "other_deductions_kes");
    p["netPayKES"] = NumberOf(rs, "net_pay_kes");
    p["paymentChannel"] = TextOf(rs, "payment_channel");
    p["paymentRef"] = TextOf(rs, "payment_ref");
    p["createdAt"] = TextOf(rs, "created_at");
    list.push_back(std::move(p));
  }
  return list;
}

ordered_json Advances(THrPayrollDB& db) {
  ordered_json list = ordered_json::array();
  for (ResultSet rs = db.OpenQuery(
           "SELECT a.*, e.staff_no, e.full_name FROM salary_advances a JOIN employees e ON e.id "
           "= a.employee_id ORDER BY a.id DESC LIMIT 50;");
       !rs.Eof(); rs.Next()) {
    ordered_json a;
    a["voucherNo"] = TextOf(rs, "voucher_no");
    a["employeeId"] = IntegerOf(rs, "employee_id");
    a["staffNo"] = TextOf(rs, "staff_no");
    a["employeeName"] = TextOf(rs, "full_name");
    a["advanceMonth"] = TextOf(rs, "advance_month");
    a["reason"] = TextOf(rs, "reason");
    a["refCode"] = TextOf(rs, "ref_code");
    a["amountKES"] = NumberOf(rs, "amount_kes");
    a["createdAt"] = TextOf(rs, "created_at");
    list.push_back(std::move(a));
  }
  return list;
}

ordered_json AttendanceLogs(THrPayrollDB& db) {
  ordered_json list = ordered_json::array();
  for (ResultSet rs = db.OpenQuery(
           "SELECT l.*, e.staff_no, e.full_name FROM attendance_logs l JOIN employees e ON e.id "
           "= l.employee_id ORDER BY l.id DESC LIMIT 50;");
       !rs.Eof(); rs.Next()) {
    ordered_json l;
    l["logNo"] = TextOf(rs, "log_no");
    l["employeeId"] = IntegerOf(rs, "employee_id");
    l["staffNo"] = TextOf(rs, "staff_no");
    l["employeeName"] = TextOf(rs, "full_name");
    l["payrollMonth"] = TextOf(rs, "payroll_month");
    l["daysWorked"] = NumberOf(rs, "days_worked");
    l["paidLeaveDays"] = NumberOf(rs, "paid_leave_days");
    l["unpaidAbsentDays"] = NumberOf(rs, "unpaid_absent_days");
    l["unpaidDeductionKES"] = NumberOf(rs, "unpaid_deduction_kes");
    l["notes"] = TextOf(rs, "notes");
    list.push_back(std::move(l));
  }
  return list;
}

ordered_json ProcessedMonths(THrPayrollDB& db) {
  ordered_json list = ordered_json::array();
  for (ResultSet rs = db.OpenQuery(
           "SELECT DISTINCT payroll_month FROM payslips ORDER BY payroll_month DESC;");
       !rs.Eof(); rs.Next())
    list.push_back(TextOf(rs, "payroll_month"));
  return list;
}

}  // namespace

ordered_json SettingsToJSON(const THrSettings& s) {
  ordered_json j;
  j["orgName"] = s.org_name;
  j["orgPreset"] = s.org_preset;
  j["tagline"] = s.tagline;
  j["addressLine"] = s.address_line;
  j["phoneEmail"] = s.phone_email;
  j["employerKraPin"] = s.employer_kra_pin;
  j["employerNssfShaInfo"] = s.employer_nssf_sha_info;
  j["bankDisburseInfo"] = s.bank_disburse_info;
  j["deptLabel"] = s.dept_label;
  j["nssfUpperLimitKES"] = s.nssf_upper_limit_kes;
  j["personalReliefKES"] = s.personal_relief_kes;
  j["maxAdvancePct"] = s.max_advance_pct;
  j["standardWorkDays"] = s.standard_work_days;
  j["payslipFooter"] = s.payslip_footer;
  j["logoDataURI"] = s.logo_data_uri;
  j["brandColor"] = s.brand_color;
  j["sign1Title"] = s.sign1_title;
  j["sign2Title"] = s.sign2_title;
  j["sign3Title"] = s.sign3_title;
  return j;
}

ordered_json BuildStateDocument(THrPayrollDB& db) {
  THrSettings settings;
  db.LoadSettings(settings);
  TPayrollTotals totals;
  db.LoadTotals(totals);
  std::tm now = LocalNow();
  char month[32];
  std::snprintf(month, sizeof month, "%04d-%02d", now.tm_year + 1900, now.tm_mon + 1);

  ordered_json state;
  state["settings"] = SettingsToJSON(settings);
  state["currentMonth"] = month;
  state["kpis"] = Kpis(totals);
  state["progress"] = Progress(totals);
  state["employees"] = Employees(db);
  state["payslips"] = Payslips(db);
  state["advances"] = Advances(db);
  state["attendanceLogs"] = AttendanceLogs(db);
  state["processedMonths"] = ProcessedMonths(db);
  return state;
}

std::string BuildState(THrPayrollDB& db) {
  return BuildStateDocument(db).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace hrp
