// GeneratePayslip and GetPayslip: validate one month's pay items, compute the statutory
// breakdown, recover open advances, apply check-offs, and store the payslip together with the
// employee's reduced advance balance.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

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

// The INSERT's named parameters in the order they appear in its text, which is the order SQLite
// numbers them. Binding by name would search all 28 names for every value of every payslip; the
// positions below are fixed when compiling and checked against the prepared statement once.
constexpr std::array<std::string_view, 28> kInsertParams = {
    ":pn", ":eid", ":pm", ":bs", ":ha", ":ta", ":bo", ":ot", ":ua", ":gp",
    ":ne", ":nr",  ":sh", ":he", ":hr", ":tp", ":gt", ":pr", ":py", ":ar",
    ":od", ":td",  ":np", ":oa", ":pc", ":rf", ":nt", ":ca"};

consteval int InsertParam(std::string_view name) {
  for (size_t i = 0; i < kInsertParams.size(); ++i)
    if (kInsertParams[i] == name) return static_cast<int>(i) + 1;
  throw "not a parameter of the payslip INSERT";  // a compile error, never thrown at run time
}

void CheckInsertParams(sqlite3_stmt* insert) {
  static const bool in_order = [insert] {
    if (sqlite3_bind_parameter_count(insert) != static_cast<int>(kInsertParams.size()))
      return false;
    for (size_t i = 0; i < kInsertParams.size(); ++i) {
      const char* name = sqlite3_bind_parameter_name(insert, static_cast<int>(i) + 1);
      if (name == nullptr || kInsertParams[i] != name) return false;
    }
    return true;
  }();
  if (!in_order) throw DbError("payslip INSERT parameters are not in the expected order");
}

void BindAt(sqlite3_stmt* st, int position, double value) {
  if (sqlite3_bind_double(st, position, value) != SQLITE_OK)
    throw DbError(sqlite3_errmsg(sqlite3_db_handle(st)));
}

void BindAt(sqlite3_stmt* st, int position, int64_t value) {
  if (sqlite3_bind_int64(st, position, value) != SQLITE_OK)
    throw DbError(sqlite3_errmsg(sqlite3_db_handle(st)));
}

void BindAt(sqlite3_stmt* st, int position, const std::string& value) {
  if (sqlite3_bind_text(st, position, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    throw DbError(sqlite3_errmsg(sqlite3_db_handle(st)));
}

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
      error = "DUPLICATE MONTH GUARD: Payslip " + existing->Text(0) +
              " has already been generated for this employee in period " + month + ".";
      return false;
    }
  }

  // The payslip is assembled in the record handed back, and the INSERT binds from that same
  // record, so what the caller gets is exactly the stored row without reading it back.
  TPayslipRecord p;
  double open_advances = 0;
  std::string pay_channel;
  {
    // The stored monthly gross is deliberately not read: a payslip reflects the three salary
    // parts as they are now.
    CachedStatement row = PrepareCached(
        "SELECT staff_no, full_name, job_title, dept_name, kra_pin, sha_no, nssf_no, phone, "
        "bank_account, basic_salary_kes, house_allowance_kes, transport_allowance_kes, "
        "open_advances_kes, pay_channel FROM employees WHERE id = :id LIMIT 1;");
    row->Bind(":id", in.employee_id);
    if (!row->Step()) {
      error = "Selected employee record was not found.";
      return false;
    }
    p.staff_no = row->Text(0);
    p.full_name = row->Text(1);
    p.job_title = row->Text(2);
    p.dept_name = row->Text(3);
    p.kra_pin = row->Text(4);
    p.sha_no = row->Text(5);
    p.nssf_no = row->Text(6);
    p.phone = row->Text(7);
    p.bank_account = row->Text(8);
    p.basic_salary_kes = row->Real(9);
    p.house_allowance_kes = row->Real(10);
    p.transport_allowance_kes = row->Real(11);
    open_advances = row->Real(12);
    pay_channel = row->Text(13);
  }
  p.employee_id = in.employee_id;
  p.payroll_month = month;

  p.bonus_overtime_kes = RoundMoney(in.bonus_overtime_kes);
  p.overtime_pay_kes = RoundMoney(in.overtime_pay_kes);
  p.unpaid_absent_ded_kes = RoundMoney(in.unpaid_absent_ded_kes);
  p.other_deductions_kes = RoundMoney(in.other_deductions_kes);

  // Added left to right, in this order: regrouping would move a cent now and then.
  const double gross =
      RoundMoney(p.basic_salary_kes + p.house_allowance_kes + p.transport_allowance_kes +
                 p.bonus_overtime_kes + p.overtime_pay_kes - p.unpaid_absent_ded_kes);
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
  const double recovery = std::min(open_advances, after_statutory);
  const double remaining = std::max(0.0, RoundMoney(after_statutory - recovery));
  if (remaining + kMoneyTolerance < p.other_deductions_kes) {
    // A check-off is owed to a third party in full; cutting it to fit would misreport it.
    error = "HELB / SACCO / Union check-off (" + FormatKES(p.other_deductions_kes) +
            ") exceeds remaining net pay (" + FormatKES(remaining) +
            ") after statutory deductions and advance recovery.";
    return false;
  }

  p.gross_pay_kes = gross;
  p.nssf_employee_kes = b.nssf_employee_kes;
  p.nssf_employer_kes = b.nssf_employer_kes;
  p.sha_kes = b.sha_kes;
  p.housing_levy_emp_kes = b.housing_levy_emp_kes;
  p.housing_levy_er_kes = b.housing_levy_er_kes;
  p.taxable_pay_kes = b.taxable_pay_kes;
  p.gross_tax_kes = b.gross_tax_kes;
  p.personal_relief_kes = b.personal_relief_kes;
  p.paye_kes = b.paye_kes;
  p.advance_recovered_kes = recovery;
  p.total_deductions_kes = RoundMoney(statutory + recovery + p.other_deductions_kes);
  p.net_pay_kes = std::max(0.0, RoundMoney(gross - p.total_deductions_kes));
  p.open_advances_after_kes = std::max(0.0, RoundMoney(open_advances - recovery));

  p.payslip_no = NextDocumentNo("SLP", "payslips", "payslip_no");

  p.payment_channel = TrimControl(in.payment_channel);
  if (p.payment_channel.empty()) p.payment_channel = TrimControl(pay_channel);
  if (p.payment_channel.empty()) p.payment_channel = "Bank EFT";

  p.payment_ref = AsciiUpper(TrimControl(in.payment_ref));
  if (p.payment_ref.empty()) p.payment_ref = "PAY-" + month + "-" + p.staff_no;

  p.notes = TrimControl(in.notes);
  p.created_at = LocalTimestamp();

  {
    CachedStatement update =
        PrepareCached("UPDATE employees SET open_advances_kes = :oa WHERE id = :id;");
    update->Bind(":oa", p.open_advances_after_kes).Bind(":id", in.employee_id);
    update->Run();
  }
  {
    CachedStatement insert = PrepareCached(kInsertPayslip);
    sqlite3_stmt* st = insert->raw();
    CheckInsertParams(st);
    BindAt(st, InsertParam(":pn"), p.payslip_no);
    BindAt(st, InsertParam(":eid"), int64_t{p.employee_id});
    BindAt(st, InsertParam(":pm"), p.payroll_month);
    BindAt(st, InsertParam(":bs"), p.basic_salary_kes);
    BindAt(st, InsertParam(":ha"), p.house_allowance_kes);
    BindAt(st, InsertParam(":ta"), p.transport_allowance_kes);
    BindAt(st, InsertParam(":bo"), p.bonus_overtime_kes);
    BindAt(st, InsertParam(":ot"), p.overtime_pay_kes);
    BindAt(st, InsertParam(":ua"), p.unpaid_absent_ded_kes);
    BindAt(st, InsertParam(":gp"), p.gross_pay_kes);
    BindAt(st, InsertParam(":ne"), p.nssf_employee_kes);
    BindAt(st, InsertParam(":nr"), p.nssf_employer_kes);
    BindAt(st, InsertParam(":sh"), p.sha_kes);
    BindAt(st, InsertParam(":he"), p.housing_levy_emp_kes);
    BindAt(st, InsertParam(":hr"), p.housing_levy_er_kes);
    BindAt(st, InsertParam(":tp"), p.taxable_pay_kes);
    BindAt(st, InsertParam(":gt"), p.gross_tax_kes);
    BindAt(st, InsertParam(":pr"), p.personal_relief_kes);
    BindAt(st, InsertParam(":py"), p.paye_kes);
    BindAt(st, InsertParam(":ar"), p.advance_recovered_kes);
    BindAt(st, InsertParam(":od"), p.other_deductions_kes);
    BindAt(st, InsertParam(":td"), p.total_deductions_kes);
    BindAt(st, InsertParam(":np"), p.net_pay_kes);
    BindAt(st, InsertParam(":oa"), p.open_advances_after_kes);
    BindAt(st, InsertParam(":pc"), p.payment_channel);
    BindAt(st, InsertParam(":rf"), p.payment_ref);
    BindAt(st, InsertParam(":nt"), p.notes);
    BindAt(st, InsertParam(":ca"), p.created_at);
    insert->Run();
  }
  p.id = static_cast<int32_t>(sqlite3_last_insert_rowid(handle()));
  if (own_tx) own_tx->Commit();
  out = std::move(p);
  return true;
}

}  // namespace hrp
