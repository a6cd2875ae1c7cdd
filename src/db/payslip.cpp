// GeneratePayslip and GetPayslip: validate one month's pay items, compute the statutory
// breakdown, recover open advances, apply check-offs, and store the payslip together with the
// employee's reduced advance balance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "db/hr_payroll_db.h"
#include "db/record_columns.h"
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

const RecordColumns<TPayslipRecord>& PayslipColumns() {
  static const RecordColumns<TPayslipRecord> columns = {
      {"id", &TPayslipRecord::id},
      {"payslip_no", &TPayslipRecord::payslip_no},
      {"employee_id", &TPayslipRecord::employee_id},
      {"staff_no", &TPayslipRecord::staff_no},
      {"full_name", &TPayslipRecord::full_name},
      {"job_title", &TPayslipRecord::job_title},
      {"dept_name", &TPayslipRecord::dept_name},
      {"kra_pin", &TPayslipRecord::kra_pin},
      {"sha_no", &TPayslipRecord::sha_no},
      {"nssf_no", &TPayslipRecord::nssf_no},
      {"phone", &TPayslipRecord::phone},
      {"bank_account", &TPayslipRecord::bank_account},
      {"payroll_month", &TPayslipRecord::payroll_month},
      {"basic_salary_kes", &TPayslipRecord::basic_salary_kes},
      {"house_allowance_kes", &TPayslipRecord::house_allowance_kes},
      {"transport_allowance_kes", &TPayslipRecord::transport_allowance_kes},
      {"bonus_overtime_kes", &TPayslipRecord::bonus_overtime_kes},
      {"overtime_pay_kes", &TPayslipRecord::overtime_pay_kes},
      {"unpaid_absent_ded_kes", &TPayslipRecord::unpaid_absent_ded_kes},
      {"gross_pay_kes", &TPayslipRecord::gross_pay_kes},
      {"nssf_employee_kes", &TPayslipRecord::nssf_employee_kes},
      {"nssf_employer_kes", &TPayslipRecord::nssf_employer_kes},
      {"sha_kes", &TPayslipRecord::sha_kes},
      {"housing_levy_emp_kes", &TPayslipRecord::housing_levy_emp_kes},
      {"housing_levy_er_kes", &TPayslipRecord::housing_levy_er_kes},
      {"taxable_pay_kes", &TPayslipRecord::taxable_pay_kes},
      {"gross_tax_kes", &TPayslipRecord::gross_tax_kes},
      {"personal_relief_kes", &TPayslipRecord::personal_relief_kes},
      {"paye_kes", &TPayslipRecord::paye_kes},
      {"advance_recovered_kes", &TPayslipRecord::advance_recovered_kes},
      {"other_deductions_kes", &TPayslipRecord::other_deductions_kes},
      {"total_deductions_kes", &TPayslipRecord::total_deductions_kes},
      {"net_pay_kes", &TPayslipRecord::net_pay_kes},
      {"open_advances_after_kes", &TPayslipRecord::open_advances_after_kes},
      {"payment_channel", &TPayslipRecord::payment_channel},
      {"payment_ref", &TPayslipRecord::payment_ref},
      {"notes", &TPayslipRecord::notes},
      {"created_at", &TPayslipRecord::created_at},
  };
  return columns;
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
  CachedStatement query = PrepareCached(kSelectPayslip);
  query->Bind(":pn", number);
  if (!query->Step()) return false;
  PayslipColumns().Fill(*query, out);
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
  // the same rows the writes change. A refusal simply lets it roll back. Inside a caller's write
  // transaction (the bulk run's, one per employee) the payslip joins it and the caller commits.
  std::optional<WriteTransaction> own_tx;
  if (write_depth_ == 0) own_tx.emplace(handle(), &write_depth_);

  // Only the two statutory parameters of the settings row matter here; reading just them keeps a
  // bulk run from decoding the whole row (logo included) once per employee.
  double nssf_upper_limit = 0;
  double personal_relief = 0;
  {
    CachedStatement settings = PrepareCached(
        "SELECT nssf_upper_limit_kes, personal_relief_kes FROM hr_settings WHERE id = 1;");
    if (settings->Step()) {
      nssf_upper_limit = settings->Real(0);
      personal_relief = settings->Real(1);
    }
  }

  {
    CachedStatement existing = PrepareCached(
        "SELECT payslip_no FROM payslips WHERE employee_id = :eid AND payroll_month = :pm "
        "LIMIT 1;");
    existing->Bind(":eid", in.employee_id).Bind(":pm", month);
    if (existing->Step()) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "DUPLICATE MONTH GUARD: Payslip %s has already been generated for this "
                    "employee in period %s.",
                    existing->Text(0).c_str(), month.c_str());
      error = message;
      return false;
    }
  }

  EmployeePay employee;
  {
    // Only the six columns the payslip uses, so a bulk run does not decode the whole row each time.
    CachedStatement row = PrepareCached(
        "SELECT staff_no, basic_salary_kes, house_allowance_kes, transport_allowance_kes, "
        "open_advances_kes, pay_channel FROM employees WHERE id = :id LIMIT 1;");
    row->Bind(":id", in.employee_id);
    if (!row->Step()) {
      error = "Selected employee record was not found.";
      return false;
    }
    employee.staff_no = row->Text(0);
    employee.basic = row->Real(1);
    employee.house = row->Real(2);
    employee.transport = row->Real(3);
    employee.open_advances = row->Real(4);
    employee.pay_channel = row->Text(5);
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

  const TStatutoryBreakdown b = ComputeStatutory(gross, nssf_upper_limit, personal_relief);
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
    CachedStatement update =
        PrepareCached("UPDATE employees SET open_advances_kes = :oa WHERE id = :id;");
    update->Bind(":oa", open_after).Bind(":id", in.employee_id);
    update->Run();
  }
  {
    CachedStatement insert = PrepareCached(kInsertPayslip);
    insert->Bind(":pn", payslip_no)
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
    insert->Run();
  }
  // Read back inside the transaction: the same row, without a second snapshot.
  const bool found = GetPayslip(payslip_no, out);
  if (own_tx) own_tx->Commit();
  return found;
}

}  // namespace hrp
