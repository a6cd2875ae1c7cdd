/*
 * Builds the one JSON text the interface reads. BuildState loads settings and totals from the
 * store and stamps the local year-month. It then writes settings, dashboard figures, the progress
 * gauge, four row arrays and the processed months, in that member order. WriteRows runs a query
 * and maps its result columns onto a Field table, so each table's order is the member order of
 * every object it writes. All parts go into one JsonWriter in sequence, so each Begin call in
 * BuildState and its helpers is matched by its End call.
 */
#include "api/state_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "api/json_writer.h"
#include "db/hr_payroll_db.h"
#include "format/clock.h"

namespace hrp {
namespace {

// How a column is published: text (NULL is ""), number or integer (NULL is 0).
enum class Kind { kText, kNumber, kInteger };

// One published member: the JSON key, the result column it is read from, and how the value is
// written.
struct Field {
  const char* key;
  const char* column;
  Kind kind;
};

// Read from SELECT * on employees; a column the table lacks is written as "" or 0.
constexpr Field kEmployeeFields[] = {
    {"id", "id", Kind::kInteger},
    {"staffNo", "staff_no", Kind::kText},
    {"fullName", "full_name", Kind::kText},
    {"jobTitle", "job_title", Kind::kText},
    {"deptName", "dept_name", Kind::kText},
    {"kraPin", "kra_pin", Kind::kText},
    {"shaNo", "sha_no", Kind::kText},
    {"nssfNo", "nssf_no", Kind::kText},
    {"phone", "phone", Kind::kText},
    {"bankAccount", "bank_account", Kind::kText},
    {"payChannel", "pay_channel", Kind::kText},
    {"basicSalaryKES", "basic_salary_kes", Kind::kNumber},
    {"houseAllowanceKES", "house_allowance_kes", Kind::kNumber},
    {"transportAllowanceKES", "transport_allowance_kes", Kind::kNumber},
    {"monthlyGrossKES", "monthly_gross_kes", Kind::kNumber},
    {"openAdvancesKES", "open_advances_kes", Kind::kNumber},
};

// Payslip columns plus the employee columns the query joins in, with "employeeName" reading
// full_name from that joined set.
constexpr Field kPayslipFields[] = {
    {"payslipNo", "payslip_no", Kind::kText},
    {"employeeId", "employee_id", Kind::kInteger},
    {"staffNo", "staff_no", Kind::kText},
    {"employeeName", "full_name", Kind::kText},
    {"deptName", "dept_name", Kind::kText},
    {"phone", "phone", Kind::kText},
    {"bankAccount", "bank_account", Kind::kText},
    {"payrollMonth", "payroll_month", Kind::kText},
    {"overtimePayKES", "overtime_pay_kes", Kind::kNumber},
    {"grossPayKES", "gross_pay_kes", Kind::kNumber},
    {"nssfEmployeeKES", "nssf_employee_kes", Kind::kNumber},
    {"nssfEmployerKES", "nssf_employer_kes", Kind::kNumber},
    {"shaKES", "sha_kes", Kind::kNumber},
    {"housingLevyEmpKES", "housing_levy_emp_kes", Kind::kNumber},
    {"housingLevyErKES", "housing_levy_er_kes", Kind::kNumber},
    {"taxablePayKES", "taxable_pay_kes", Kind::kNumber},
    {"payeKES", "paye_kes", Kind::kNumber},
    {"advanceRecoveredKES", "advance_recovered_kes", Kind::kNumber},
    {"otherDeductionsKES", "other_deductions_kes", Kind::kNumber},
    {"netPayKES", "net_pay_kes", Kind::kNumber},
    {"paymentChannel", "payment_channel", Kind::kText},
    {"paymentRef", "payment_ref", Kind::kText},
    {"createdAt", "created_at", Kind::kText},
};

// The query adds only staff_no and full_name from employees; every other column listed here must
// be among the salary_advances columns or it is written as "" or 0.
constexpr Field kAdvanceFields[] = {
    {"voucherNo", "voucher_no", Kind::kText},
    {"employeeId", "employee_id", Kind::kInteger},
    {"staffNo", "staff_no", Kind::kText},
    {"employeeName", "full_name", Kind::kText},
    {"advanceMonth", "advance_month", Kind::kText},
    {"reason", "reason", Kind::kText},
    {"refCode", "ref_code", Kind::kText},
    {"amountKES", "amount_kes", Kind::kNumber},
    {"createdAt", "created_at", Kind::kText},
};

// Day counts are published as numbers, not integers, so a fractional value such as 0.5 is kept.
constexpr Field kAttendanceFields[] = {
    {"logNo", "log_no", Kind::kText},
    {"employeeId", "employee_id", Kind::kInteger},
    {"staffNo", "staff_no", Kind::kText},
    {"employeeName", "full_name", Kind::kText},
    {"payrollMonth", "payroll_month", Kind::kText},
    {"daysWorked", "days_worked", Kind::kNumber},
    {"paidLeaveDays", "paid_leave_days", Kind::kNumber},
    {"unpaidAbsentDays", "unpaid_absent_days", Kind::kNumber},
    {"unpaidDeductionKES", "unpaid_deduction_kes", Kind::kNumber},
    {"notes", "notes", Kind::kText},
};

// One object per row of `sql`, members as `fields` name them. The query joins the employee
// columns in last, so a name the row has twice resolves to its last occurrence (the employee's).
void WriteRows(JsonWriter& w, THrPayrollDB& db, const char* sql, std::span<const Field> fields) {
  // The array is opened before the query runs, so an empty result still yields [].
  w.BeginArray();
  ResultSet rs = db.OpenQuery(sql);
  if (!rs.Eof()) {
    const Statement& row = rs.row();
    // Column positions are looked up once by name and reused for every later row; -1 marks a
    // column the result lacks.
    std::vector<int> index(fields.size(), -1);
    for (size_t f = 0; f < fields.size(); ++f)
      for (int c = 0; c < row.ColumnCount(); ++c)
        if (row.ColumnName(c) == fields[f].column) index[f] = c;
    // Each row becomes one object holding every field of the table, in table order.
    for (; !rs.Eof(); rs.Next()) {
      w.BeginObject();
      for (size_t f = 0; f < fields.size(); ++f) {
        w.Key(fields[f].key);
        const int c = index[f];
        switch (fields[f].kind) {
          // A missing column gives "" or 0 instead of an absent key, so every object in the array
          // has the same keys.
          case Kind::kText: w.String(c < 0 ? std::string() : row.Text(c)); break;
          case Kind::kNumber: w.Number(c < 0 ? 0 : row.Real(c)); break;
          case Kind::kInteger: w.Integer(c < 0 ? 0 : row.Int(c)); break;
        }
      }
      w.EndObject();
    }
  }
  w.EndArray();
}

// A setting appears in the snapshot only once a line here writes it.
void WriteSettings(JsonWriter& w, const THrSettings& s) {
  w.BeginObject();
  w.Key("orgName").String(s.org_name);
  w.Key("orgPreset").String(s.org_preset);
  w.Key("tagline").String(s.tagline);
  w.Key("addressLine").String(s.address_line);
  w.Key("phoneEmail").String(s.phone_email);
  w.Key("employerKraPin").String(s.employer_kra_pin);
  w.Key("employerNssfShaInfo").String(s.employer_nssf_sha_info);
  w.Key("bankDisburseInfo").String(s.bank_disburse_info);
  w.Key("deptLabel").String(s.dept_label);
  w.Key("nssfUpperLimitKES").Number(s.nssf_upper_limit_kes);
  w.Key("personalReliefKES").Number(s.personal_relief_kes);
  w.Key("maxAdvancePct").Number(s.max_advance_pct);
  w.Key("standardWorkDays").Integer(s.standard_work_days);
  w.Key("payslipFooter").String(s.payslip_footer);
  w.Key("logoDataURI").String(s.logo_data_uri);
  w.Key("brandColor").String(s.brand_color);
  w.Key("sign1Title").String(s.sign1_title);
  w.Key("sign2Title").String(s.sign2_title);
  w.Key("sign3Title").String(s.sign3_title);
  w.EndObject();
}

// Dashboard figures are copied straight from the totals the store computed; nothing is derived
// here.
void WriteKpis(JsonWriter& w, const TPayrollTotals& t) {
  w.BeginObject();
  w.Key("activeEmployeeCount").Integer(t.activeEmployeeCount);
  w.Key("totalMonthlyGrossRollKES").Number(t.totalMonthlyGrossRollKES);
  w.Key("payslipCount").Integer(t.payslipCount);
  w.Key("advanceCount").Integer(t.advanceCount);
  w.Key("attendanceLogCount").Integer(t.attendanceLogCount);
  w.Key("totalGrossProcessedKES").Number(t.totalGrossProcessedKES);
  w.Key("totalNetDisbursedKES").Number(t.totalNetDisbursedKES);
  w.Key("totalPayeKES").Number(t.totalPayeKES);
  w.Key("totalShaKES").Number(t.totalShaKES);
  w.Key("totalNssfEmpKES").Number(t.totalNssfEmpKES);
  w.Key("totalNssfErKES").Number(t.totalNssfErKES);
  w.Key("totalHousingEmpKES").Number(t.totalHousingEmpKES);
  w.Key("totalHousingErKES").Number(t.totalHousingErKES);
  w.Key("totalStatutoryRemittanceKES").Number(t.totalStatutoryRemittanceKES);
  w.Key("totalOpenAdvancesKES").Number(t.totalOpenAdvancesKES);
  w.Key("totalAdvancesIssuedKES").Number(t.totalAdvancesIssuedKES);
  w.Key("totalAdvancesRecoveredKES").Number(t.totalAdvancesRecoveredKES);
  w.EndObject();
}

// Text of one milestone card; the icon text is passed through unchanged.
struct Milestone {
  const char* code;
  const char* title;
  const char* desc;
  const char* icon;
};

// WriteProgress unlocks these by position: index 0 is unlocked in every case, 1 and 2 once there
// is active staff, and 3 and 4 once any payslip exists.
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

void WriteProgress(JsonWriter& w, const TPayrollTotals& t) {
  const bool staff = t.activeEmployeeCount > 0;
  const bool paid = t.payslipCount > 0;
  // The gauge starts at 20, adds 30 with active staff and 35 with any payslip, and adds 15 more
  // when payslips come with an advance, an attendance log, or at least as many payslips as active
  // staff. With 4 staff and no payslips it reads 50 and "Ready for Payroll"; with 4 staff and 4
  // payslips it reads 100.
  double health = 20;
  if (staff) health += 30;
  if (paid) health += 35;
  if (paid && (t.advanceCount > 0 || t.attendanceLogCount > 0 ||
               t.payslipCount >= t.activeEmployeeCount))
    health += 15;
  health = std::min(health, 100.0);
  const bool unlocked[5] = {true, staff, staff, paid, paid};

  w.BeginObject();
  w.Key("healthPct").Number(health);
  // The label follows the same two tests as the unlocks: no staff is checked first, then no
  // payslips.
  w.Key("statusLabel")
      .String(!staff ? "Ready for Staff" : !paid ? "Ready for Payroll" : "Statutory Compliant");
  w.Key("milestones").BeginArray();
  for (int i = 0; i < 5; ++i) {
    w.BeginObject();
    w.Key("code").String(kMilestones[i].code);
    w.Key("title").String(kMilestones[i].title);
    w.Key("desc").String(kMilestones[i].desc);
    w.Key("icon").String(kMilestones[i].icon);
    w.Key("unlocked").Bool(unlocked[i]);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace

std::string BuildState(THrPayrollDB& db) {
  // Settings and totals are read first, so any exception they raise leaves before the writer is
  // made.
  THrSettings settings;
  db.LoadSettings(settings);
  TPayrollTotals totals;
  db.LoadTotals(totals);
  std::tm now = LocalNow();
  char month[32];
  // tm_year counts from 1900 and tm_mon from 0, so the text is a four-digit year, a dash and a
  // two-digit month.
  std::snprintf(month, sizeof month, "%04d-%02d", now.tm_year + 1900, now.tm_mon + 1);

  JsonWriter w;
  w.BeginObject();
  w.Key("settings");
  WriteSettings(w, settings);
  w.Key("currentMonth").String(month);
  w.Key("kpis");
  WriteKpis(w, totals);
  w.Key("progress");
  WriteProgress(w, totals);
  w.Key("employees");
  // The whole register is ordered by staff number as text, so "EMP10" sorts before "EMP9".
  WriteRows(w, db, "SELECT * FROM employees ORDER BY staff_no ASC;", kEmployeeFields);
  w.Key("payslips");
  // Newest first by id, capped at 80 payslips; the advances and attendance logs below are capped
  // at 50.
  WriteRows(w, db,
            "SELECT p.*, e.staff_no, e.full_name, e.dept_name, e.phone, e.bank_account FROM "
            "payslips p JOIN employees e ON e.id = p.employee_id ORDER BY p.id DESC LIMIT 80;",
            kPayslipFields);
  w.Key("advances");
  WriteRows(w, db,
            "SELECT a.*, e.staff_no, e.full_name FROM salary_advances a JOIN employees e ON e.id "
            "= a.employee_id ORDER BY a.id DESC LIMIT 50;",
            kAdvanceFields);
  w.Key("attendanceLogs");
  WriteRows(w, db,
            "SELECT l.*, e.staff_no, e.full_name FROM attendance_logs l JOIN employees e ON e.id "
            "= l.employee_id ORDER BY l.id DESC LIMIT 50;",
            kAttendanceFields);
  // Every month that has a payslip, newest first, as bare strings; DISTINCT leaves one entry per
  // month however many payslips it holds.
  w.Key("processedMonths").BeginArray();
  for (ResultSet rs = db.OpenQuery(
           "SELECT DISTINCT payroll_month FROM payslips ORDER BY payroll_month DESC;");
       !rs.Eof(); rs.Next())
    w.String(rs.row().Text(0));
  w.EndArray();
  w.EndObject();
  return w.Take();
}

}  // namespace hrp
