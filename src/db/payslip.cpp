// GeneratePayslip and GetPayslip: validate one month's pay items, compute the statutory
// breakdown, recover open advances, apply check-offs, and store the payslip together with the
// employee's reduced advance balance.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "db/hr_payroll_db.h"
#include "db/statutory.h"
#include "format/clock.h"
#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp {
namespace {

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Negative, or not a number at all (NaN or infinite would otherwise slip past "< 0" and poison
// every amount after it).
bool NotAnAmount(double x) { return !std::isfinite(x) || x < 0; }

constexpr const char* kSelectPayslip =
    "SELECT p.*, e.staff_no, e.full_name, e.job_title, e.dept_name, e.kra_pin, e.sha_no, "
    "e.nssf_no,   e.phone, e.bank_account FROM payslips p JOIN employees e ON e.id = "
    "p.employee_id WHERE p.payslip_no = :pn LIMIT 1;";

constexpr const char* kInsertPayslip =
    "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
    "house_allowance_kes,   transport_allowance_kes, bonus_overtime_kes, overtime_pay_kes, "
    "unpaid_absent_ded_kes, gross_pay_kes,   nssf_employee_kes, nssf_employer_kes, sha_kes, "
    "housing_levy_emp_kes, housing_levy_er_kes,   taxable_pay_kes, gross_tax_kes, "
    "personal_relief_kes, paye_kes, advance_recovered_kes, other_deductions_kes,   "
    "total_deductions_kes, net_pay_kes, open_advances_after_kes, payment_channel, payment_ref, "
    "notes, created_at) VALUES (:pn, :eid, :pm, :bs, :ha, :ta, :bo, :ot, :ua, :gp, :ne, :nr, "
    ":sh, :he, :hr,   :tp, :gt, :pr, :py, :ar, :od, :td, :np, :oa, :pc, :rf, :nt, :ca);";

void ReadPayslipRow(const Statement& row, TPayslipRecord& out) {
  out.id = static_cast<int32_t>(row.Int("id"));
  out.payslip_no = row.Text("payslip_no");
  out.employee_id = static_cast<int32_t>(row.Int("employee_id"));
  out.staff_no = row.Text("staff_no");
  out.full_name = row.Text("full_name");
  out.job_title = row.Text("job_title");
  out.dept_name = row.Text("dept_name");
  out.kra_pin = row.Text("kra_pin");
  out.sha_no = row.Text("sha_no");
  out.nssf_no = row.Text("nssf_no");
  out.phone = row.Text("phone");
  out.bank_account = row.Text("bank_account");
  out.payroll_month = row.Text("payroll_month");
  out.basic_salary_kes = row.Real("basic_salary_kes");
  out.house_allowance_kes = row.Real("house_allowance_kes");
  out.transport_allowance_kes = row.Real("transport_allowance_kes");
  out.bonus_overtime_kes = row.Real("bonus_overtime_kes");
  out.overtime_pay_kes = row.Real("overtime_pay_kes");
  out.unpaid_absent_ded_kes = row.Real("unpaid_absent_ded_kes");
  out.gross_pay_kes = row.Real("gross_pay_kes");
  out.nssf_employee_kes = row.Real("nssf_employee_kes");
  out.nssf_employer_kes = row.Real("nssf_employer_kes");
  out.sha_kes = row.Real("sha_kes");
  out.housing_levy_emp_kes = row.Real("housing_levy_emp_kes");
  out.housing_levy_er_kes = row.Real("housing_levy_er_kes");
  out.taxable_pay_kes = row.Real("taxable_pay_kes");
  out.gross_tax_kes = row.Real("gross_tax_kes");
  out.personal_relief_kes = row.Real("personal_relief_kes");
  out.paye_kes = row.Real("paye_kes");
  out.advance_recovered_kes = row.Real("advance_recovered_kes");
  out.other_deductions_kes = row.Real("other_deductions_kes");
  out.total_deductions_kes = row.Real("total_deductions_kes");
  out.net_pay_kes = row.Real("net_pay_kes");
  out.open_advances_after_kes = row.Real("open_advances_after_kes");
  out.payment_channel = row.Text("payment_channel");
  out.payment_ref = row.Text("payment_ref");
  out.notes = row.Text("notes");
  out.created_at = row.Text("created_at");
}

// What the payslip needs from the employee row; the stored monthly gross is deliberately not
// used, so a payslip always reflects the three salary parts as they are now.
struct EmployeePay {
  std::string staff_no;
  double basic = 0;
  double house = 0;
  double transport = 0;
  double open_advances = 0;
  std::string pay_channel;
};

}  // namespace

bool THrPayrollDB::GetPayslip(const std::string& payslip_no, TPayslipRecord& out) {
  out = TPayslipRecord{};
  const std::string number = TrimControl(payslip_no);
  if (number.empty()) return false;
  Statement query = Prepare(kSelectPayslip);
  query.Bind(":pn", number);
  if (!query.Step()) return false;
  ReadPayslipRow(query, out);
  return true;
}

bool THrPayrollDB::GeneratePayslip(const TPayslipInput& in, TPayslipRecord& out,
                                   std::string& error) {
  out = TPayslipRecord{};
  error.clear();

  const std::string month = NormalizeMonth(in.payroll_month);
  if (month.empty()) {
    error = "Please specify a valid payroll month in YYYY-MM format (e.g. 2026-11).";
    return false;
  }
  if (NotAnAmount(in.bonus_overtime_kes) || NotAnAmount(in.overtime_pay_kes)) {
    error = "Bonus or overtime earnings cannot be negative.";
    return false;
  }
  if (NotAnAmount(in.unpaid_absent_ded_kes)) {
    error = "Unpaid absence deduction cannot be negative.";
    return false;
  }
  if (NotAnAmount(in.other_deductions_kes)) {
    error = "HELB / SACCO / Union check-off deduction cannot be negative.";
    return false;
  }

  // From here on every read and both writes share one transaction, so the guards below judge
  // the same rows the writes change. A refusal simply lets it roll back.
  WriteTransaction tx = BeginWrite();

  THrSettings settings;
  LoadSettings(settings);

  {
    Statement existing = Prepare(
        "SELECT payslip_no FROM payslips WHERE employee_id = :eid AND payroll_month = :pm "
        "LIMIT 1;");
    existing.Bind(":eid", in.employee_id).Bind(":pm", month);
    if (existing.Step()) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "DUPLICATE MONTH GUARD: Payslip %s has already been generated for this "
                    "employee in period %s.",
                    existing.Text(0).c_str(), month.c_str());
      error = message;
      return false;
    }
  }

  EmployeePay employee;
  {
    Statement row = Prepare("SELECT * FROM employees WHERE id = :id LIMIT 1;");
    row.Bind(":id", in.employee_id);
    if (!row.Step()) {
      error = "Selected employee record was not found.";
      return false;
    }
    employee.staff_no = row.Text("staff_no");
    employee.basic = row.Real("basic_salary_kes");
    employee.house = row.Real("house_allowance_kes");
    employee.transport = row.Real("transport_allowance_kes");
    employee.open_advances = row.Real("open_advances_kes");
    employee.pay_channel = row.Text("pay_channel");
  }

  const double bonus = RoundMoney(in.bonus_overtime_kes);
  const double overtime = RoundMoney(in.overtime_pay_kes);
  const double unpaid = RoundMoney(in.unpaid_absent_ded_kes);
  const double other = RoundMoney(in.other_deductions_kes);

  const double gross =
      RoundMoney(employee.basic + employee.house + employee.transport + bonus + overtime - unpaid);
  if (gross <= kMoneyTolerance) {
    error = "Gross monthly pay after unpaid absence deduction must be greater than KES 0.00.";
    return false;
  }

  const TStatutoryBreakdown b =
      ComputeStatutory(gross, settings.nssf_upper_limit_kes, settings.personal_relief_kes);
  // Employer NSSF and employer housing levy are recorded on the payslip but never deducted.
  const double statutory =
      RoundMoney(b.nssf_employee_kes + b.sha_kes + b.housing_levy_emp_kes + b.paye_kes);
  const double after_statutory = std::max(0.0, RoundMoney(gross - statutory));
  // Every open advance comes back in one payslip, as far as the pay allows.
  const double recovery = std::min(employee.open_advances, after_statutory);
  const double remaining = std::max(0.0, RoundMoney(after_statutory - recovery));
  if (remaining + kMoneyTolerance < other) {
    // A check-off is owed to a third party in full; cutting it to fit would misreport it.
    error = "HELB / SACCO / Union check-off (" + FormatKES(other) +
            ") exceeds remaining net pay (" + FormatKES(remaining) +
            ") after statutory deductions and advance recovery.";
    return false;
  }
  const double total_deductions = RoundMoney(statutory + recovery + other);
  const double net = std::max(0.0, RoundMoney(gross - total_deductions));
  const double open_after = std::max(0.0, RoundMoney(employee.open_advances - recovery));

  const std::string payslip_no = NextDocumentNo("SLP", "payslips", "payslip_no");

  std::string channel = TrimControl(in.payment_channel);
  if (channel.empty()) channel = TrimControl(employee.pay_channel);
  if (channel.empty()) channel = "Bank EFT";

  std::string reference = AsciiUpper(TrimControl(in.payment_ref));
  if (reference.empty()) reference = "PAY-" + month + "-" + employee.staff_no;

  const std::string created_at = LocalTimestamp();

  {
    Statement update = Prepare("UPDATE employees SET open_advances_kes = :oa WHERE id = :id;");
    update.Bind(":oa", open_after).Bind(":id", in.employee_id);
    update.Run();
  }
  {
    Statement insert = Prepare(kInsertPayslip);
    insert.Bind(":pn", payslip_no)
        .Bind(":eid", in.employee_id)
        .Bind(":pm", month)
        .Bind(":bs", employee.basic)
        .Bind(":ha", employee.house)
        .Bind(":ta", employee.transport)
        .Bind(":bo", bonus)
        .Bind(":ot", overtime)
        .Bind(":ua", unpaid)
        .Bind(":gp", gross)
        .Bind(":ne", b.nssf_employee_kes)
        .Bind(":nr", b.nssf_employer_kes)
        .Bind(":sh", b.sha_kes)
        .Bind(":he", b.housing_levy_emp_kes)
        .Bind(":hr", b.housing_levy_er_kes)
        .Bind(":tp", b.taxable_pay_kes)
        .Bind(":gt", b.gross_tax_kes)
        .Bind(":pr", b.personal_relief_kes)
        .Bind(":py", b.paye_kes)
        .Bind(":ar", recovery)
        .Bind(":od", other)
        .Bind(":td", total_deductions)
        .Bind(":np", net)
        .Bind(":oa", open_after)
        .Bind(":pc", channel)
        .Bind(":rf", reference)
        .Bind(":nt", TrimControl(in.notes))
        .Bind(":ca", created_at);
    insert.Run();
  }
  tx.Commit();

  return GetPayslip(payslip_no, out);
}

}  // namespace hrp
