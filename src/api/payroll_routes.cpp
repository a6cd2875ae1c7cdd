/*
 * Maps each payroll API request to one handler through a fixed table matched on exact method and
 * path, and turns that handler's work on the store into a JSON reply. Handlers that take input
 * parse the body as JSON and read each field with a default. Each then calls one store operation
 * and answers 400 with the store's error text when it fails. The view and preview handlers read
 * query fields instead. Successful answers are objects led by "ok": true, and payslips and
 * vouchers come back rendered with the current settings. The export handlers write files under the
 * root folder's exports directory.
 */
#include "api/payroll_routes.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

#include "api/reply.h"
#include "api/request_body.h"
#include "api/state_snapshot.h"
#include "db/hr_payroll_db.h"
#include "receipt/receipt_formatter.h"

namespace hrp {
namespace {

using nlohmann::ordered_json;

constexpr const char* kNoObject = "Please check the entered details and try again.";
constexpr const char* kOkOnly = R"({"ok":true})";

std::string Dump(const ordered_json& j) {
  // Dumps compact JSON. The replace handler swaps invalid UTF-8 in stored text for U+FFFD instead
  // of throwing, so such a byte cannot turn a reply into an exception.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SendOk(ApiReply& reply, ordered_json members) {
  ordered_json out;
  out["ok"] = true;
  // ok is inserted first, so it leads the ordered output. A member named ok would overwrite its
  // value but keep that first position.
  for (auto& [key, value] : members.items()) out[key] = value;
  SendJSON(reply, Dump(out), 200);
}

void SendFailure(ApiReply& reply, int status, const std::string& message) {
  SendJSON(reply, ErrorJson(message), status);
}

// Routes that need a JSON object answer 400 when the body is empty or not an object.
bool RequireObject(const JsonBody& body, ApiReply& reply) {
  if (body.has_object()) return true;
  SendFailure(reply, 400, kNoObject);
  return false;
}

// "no" and "employeeId" arrive as query text; a value that is not a number counts as 0.
int32_t QueryInteger(const ApiRequest& request, const char* name) {
  std::string text = request.QueryField(name);
  if (text.empty()) return 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a decimal integer in int32 range. "12" gives 12, while "12a" and
  // "3000000000" give 0.
  if (end == text.c_str() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

void SendPayslip(PayrollContext& ctx, const TPayslipRecord& payslip, ApiReply& reply) {
  // Settings are loaded for each render, so the output uses the settings saved at the time of the
  // request.
  THrSettings settings;
  ctx.db.LoadSettings(settings);
  ordered_json m;
  m["payslipNo"] = payslip.payslip_no;
  m["payslipHTML"] = TReceiptFormatter::PayslipHtml(payslip, settings);
  m["thermal80mm"] = TReceiptFormatter::ThermalPayslip(payslip, settings);
  SendOk(reply, std::move(m));
}

void SendVoucher(PayrollContext& ctx, const TSalaryAdvanceRecord& advance, ApiReply& reply) {
  THrSettings settings;
  ctx.db.LoadSettings(settings);
  ordered_json m;
  m["voucherNo"] = advance.voucher_no;
  m["voucherHTML"] = TReceiptFormatter::AdvanceVoucherHtml(advance, settings);
  SendOk(reply, std::move(m));
}

void State(PayrollContext& ctx, const ApiRequest&, ApiReply& reply) {
  // BuildState already returns JSON text, which is sent as is without the ok wrapper.
  SendJSON(reply, BuildState(ctx.db), 200);
}

void Preset(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  THrSettings settings;
  ctx.db.LoadSettings(settings);
  // A missing orgPreset falls back to "corporate_sme". The preset is applied over the current
  // settings, and the result is stored with SaveSettings, as the Settings handler does.
  THrPayrollDB::ApplyPreset(body.Text("orgPreset", "corporate_sme"), settings);
  std::string error;
  if (!ctx.db.SaveSettings(settings, error)) return SendFailure(reply, 400, error);
  SendJSON(reply, kOkOnly, 200);
}

void Settings(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  THrSettings s;
  ctx.db.LoadSettings(s);
  // Every field defaults to its stored value. A body carrying only orgName therefore changes that
  // one setting and leaves the rest as they were.
  s.org_name = body.Text("orgName", s.org_name);
  s.tagline = body.Text("tagline", s.tagline);
  s.address_line = body.Text("addressLine", s.address_line);
  s.phone_email = body.Text("phoneEmail", s.phone_email);
  s.employer_kra_pin = body.Text("employerKraPin", s.employer_kra_pin);
  s.employer_nssf_sha_info = body.Text("employerNssfShaInfo", s.employer_nssf_sha_info);
  s.bank_disburse_info = body.Text("bankDisburseInfo", s.bank_disburse_info);
  s.dept_label = body.Text("deptLabel", s.dept_label);
  s.nssf_upper_limit_kes = body.Number("nssfUpperLimitKES", s.nssf_upper_limit_kes);
  s.personal_relief_kes = body.Number("personalReliefKES", s.personal_relief_kes);
  s.max_advance_pct = body.Number("maxAdvancePct", s.max_advance_pct);
  s.standard_work_days = body.Integer("standardWorkDays", s.standard_work_days);
  s.payslip_footer = body.Text("payslipFooter", s.payslip_footer);
  s.logo_data_uri = body.Text("logoDataURI", s.logo_data_uri);
  s.brand_color = body.Text("brandColor", s.brand_color);
  s.sign1_title = body.Text("sign1Title", s.sign1_title);
  s.sign2_title = body.Text("sign2Title", s.sign2_title);
  s.sign3_title = body.Text("sign3Title", s.sign3_title);
  std::string error;
  if (!ctx.db.SaveSettings(s, error)) return SendFailure(reply, 400, error);
  SendJSON(reply, kOkOnly, 200);
}

void Employee(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  // Unlike Settings, omitted fields default to empty text or 0, and payChannel defaults to "Bank
  // EFT". SaveEmployee decides whether such values are accepted.
  TEmployeeInput in;
  in.staff_no = body.Text("staffNo", "");
  in.full_name = body.Text("fullName", "");
  in.job_title = body.Text("jobTitle", "");
  in.dept_name = body.Text("deptName", "");
  in.kra_pin = body.Text("kraPin", "");
  in.sha_no = body.Text("shaNo", "");
  in.nssf_no = body.Text("nssfNo", "");
  in.phone = body.Text("phone", "");
  in.bank_account = body.Text("bankAccount", "");
  in.pay_channel = body.Text("payChannel", "Bank EFT");
  in.basic_salary_kes = body.Number("basicSalaryKES", 0);
  in.house_allowance_kes = body.Number("houseAllowanceKES", 0);
  in.transport_allowance_kes = body.Number("transportAllowanceKES", 0);
  int32_t id = 0;
  std::string error;
  if (!ctx.db.SaveEmployee(in, id, error)) return SendFailure(reply, 400, error);
  ordered_json m;
  m["employeeId"] = id;
  SendOk(reply, std::move(m));
}

void RunPayslip(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  TPayslipInput in;
  // An omitted employeeId becomes 0 and an omitted payrollMonth becomes empty. GeneratePayslip
  // decides whether to accept or refuse them.
  in.employee_id = body.Integer("employeeId", 0);
  in.payroll_month = body.Text("payrollMonth", "");
  in.bonus_overtime_kes = body.Number("bonusOvertimeKES", 0);
  in.overtime_pay_kes = body.Number("overtimePayKES", 0);
  in.unpaid_absent_ded_kes = body.Number("unpaidAbsentDedKES", 0);
  in.other_deductions_kes = body.Number("otherDeductionsKES", 0);
  in.payment_channel = body.Text("paymentChannel", "");
  in.payment_ref = body.Text("paymentRef", "");
  in.notes = body.Text("notes", "");
  TPayslipRecord payslip;
  std::string error;
  if (!ctx.db.GeneratePayslip(in, payslip, error)) return SendFailure(reply, 400, error);
  SendPayslip(ctx, payslip, reply);
}

void RunBulkPayroll(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  TBulkPayrollResult result;
  std::string error;
  // Batch-wide values apply to every employee in the run. The store's generated and skipped counts
  // are returned under the names processedCount and skippedCount.
  if (!ctx.db.RunBulkPayroll(body.Text("payrollMonth", ""), body.Text("paymentChannel", ""),
                             body.Text("batchRef", ""), body.Number("overtimePayKES", 0),
                             body.Number("otherDeductionsKES", 0), result, error))
    return SendFailure(reply, 400, error);
  ordered_json m;
  m["processedCount"] = result.generated;
  m["skippedCount"] = result.skipped;
  m["totalNetKES"] = result.total_net_kes;
  SendOk(reply, std::move(m));
}

void PayslipView(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  TPayslipRecord payslip;
  // A missing or unknown "no" query field answers 404, not 400.
  if (!ctx.db.GetPayslip(request.QueryField("no"), payslip))
    return SendFailure(reply, 404, "Payslip not found.");
  SendPayslip(ctx, payslip, reply);
}

void Advance(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  TSalaryAdvanceRecord advance;
  std::string error;
  if (!ctx.db.IssueSalaryAdvance(body.Integer("employeeId", 0), body.Text("advanceMonth", ""),
                                 body.Text("reason", ""), body.Text("refCode", ""),
                                 body.Number("amountKES", 0), advance, error))
    return SendFailure(reply, 400, error);
  SendVoucher(ctx, advance, reply);
}

void AdvanceView(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  TSalaryAdvanceRecord advance;
  // Same pattern as PayslipView: the voucher is looked up by its "no" query field and re-rendered
  // with the current settings.
  if (!ctx.db.GetSalaryAdvance(request.QueryField("no"), advance))
    return SendFailure(reply, 404, "Salary advance voucher not found.");
  SendVoucher(ctx, advance, reply);
}

void Attendance(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);
  if (!RequireObject(body, reply)) return;
  TAttendanceLogRecord log;
  std::string error;
  if (!ctx.db.RecordAttendance(body.Integer("employeeId", 0), body.Text("payrollMonth", ""),
                               body.Number("daysWorked", 0), body.Number("paidLeaveDays", 0),
                               body.Number("unpaidAbsentDays", 0), body.Text("notes", ""), log,
                               error))
    return SendFailure(reply, 400, error);
  ordered_json m;
  m["logNo"] = log.log_no;
  // The deduction is the value the store computed for the log, not a value from the request.
  m["unpaidDeductionKES"] = log.unpaid_deduction_kes;
  SendOk(reply, std::move(m));
}

void ReportPreview(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  std::string kind = request.QueryField("kind");
  // With no kind, the muster report is previewed. An employeeId that is not a number counts as 0.
  if (kind.empty()) kind = "muster";
  ordered_json m;
  m["html"] = TReceiptFormatter::BuildStatutoryReport(ctx.db, kind, request.QueryField("month"),
                                                      QueryInteger(request, "employeeId"));
  SendOk(reply, std::move(m));
}

void PayoutPreview(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  int32_t rows = 0;
  double total = 0;
  // The formatter fills rows and total, and they are returned alongside the CSV text.
  std::string csv = TReceiptFormatter::BuildPayoutCsv(ctx.db, request.QueryField("month"),
                                                      request.QueryField("channel"), rows, total);
  ordered_json m;
  m["csvContent"] = csv;
  m["rowCount"] = rows;
  m["totalNetKES"] = total;
  SendOk(reply, std::move(m));
}

std::string ExportsFolder(const PayrollContext& ctx) { return ctx.root_folder + "exports/"; }

void ExportPayoutCsv(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);  // optional: defaults when no object
  // The file name is fixed, so every export of this kind targets the same path.
  const std::string path = ExportsFolder(ctx) + "bank_mpesa_b2c_payroll.csv";
  int32_t rows = 0;
  double total = 0;
  bool saved = false;
  try {
    saved = TReceiptFormatter::SavePayoutCsv(ctx.db, body.Text("payrollMonth", ""),
                                             body.Text("channel", ""), path, rows, total);
  } catch (const std::runtime_error&) {
    saved = false;
  }
  if (!saved) return SendFailure(reply, 500, "Could not save Bank / M-Pesa spreadsheet export.");
  ordered_json m;
  m["filePath"] = path;
  m["rowCount"] = rows;
  m["totalNetKES"] = total;
  SendOk(reply, std::move(m));
}

void ExportReports(PayrollContext& ctx, const ApiRequest& request, ApiReply& reply) {
  JsonBody body = JsonBody::Parse(request.body);  // optional: defaults when no object
  const std::string month = body.Text("payrollMonth", "");
  const int32_t employee_id = body.Integer("employeeId", 0);
  const std::string folder = ExportsFolder(ctx);
  // The folder is created before any file path inside it is written. A failure here throws out of
  // this handler.
  std::filesystem::create_directories(folder);
  struct Report {
    const char* file;
    const char* kind;
  };
  constexpr Report kReports[] = {
      {"1_master_payroll_muster.html", "muster"},
      {"2_kra_p10_housing_return.html", "kra_p10"},
      {"3_sha_nssf_byproduct.html", "sha_nssf"},
      {"4_employee_p9a_summary.html", "employee"},
      {"5_annual_p9a_tax_deduction_card.html", "p9a"},
  };
  // Each file is written on its own; one that cannot be written does not stop the others.
  for (const Report& report : kReports) {
    // A runtime_error from one report is swallowed, so the loop moves on to the next file.
    try {
      TReceiptFormatter::SaveStatutoryReport(ctx.db, report.kind, folder + report.file, month,
                                             employee_id);
    } catch (const std::runtime_error&) {
    }
  }
  // The payout sheet covers every channel ("ALL") under the sixth numbered name. Its failure is
  // swallowed too, so the reply is ok with exportDir whether or not every file was written.
  try {
    int32_t rows = 0;
    double total = 0;
    TReceiptFormatter::SavePayoutCsv(ctx.db, month, "ALL", folder + "6_bank_mpesa_b2c_payroll.csv",
                                     rows, total);
  } catch (const std::runtime_error&) {
  }
  ordered_json m;
  m["exportDir"] = folder;
  SendOk(reply, std::move(m));
}

struct Route {
  std::string_view method;
  std::string_view path;
  // A plain function pointer, which lets the route table be constexpr.
  void (*handler)(PayrollContext&, const ApiRequest&, ApiReply&);
};

// Tried in this order; method and path compared exactly.
constexpr Route kRoutes[] = {
    {"GET", "/api/state", State},
    {"POST", "/api/preset", Preset},
    {"POST", "/api/settings", Settings},
    {"POST", "/api/employee", Employee},
    {"POST", "/api/run-payslip", RunPayslip},
    {"POST", "/api/run-bulk-payroll", RunBulkPayroll},
    {"GET", "/api/payslip-view", PayslipView},
    {"POST", "/api/advance", Advance},
    {"GET", "/api/advance-view", AdvanceView},
    {"POST", "/api/attendance", Attendance},
    {"GET", "/api/report-preview", ReportPreview},
    {"GET", "/api/payout-csv-preview", PayoutPreview},
    {"POST", "/api/export-payout-csv", ExportPayoutCsv},
    {"POST", "/api/export-reports", ExportReports},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> PayrollRouteList() {
  std::vector<std::pair<std::string, std::string>> rows;
  // Lists method and path pairs in table order without dispatching anything.
  for (const Route& route : kRoutes) rows.emplace_back(route.method, route.path);
  return rows;
}

bool RunPayrollRoutes(PayrollContext& context, const ApiRequest& request, ApiReply& reply) {
  // Linear scan in which the first exact match wins. When nothing matches, it returns false and
  // leaves reply untouched, so the caller writes the 404.
  for (const Route& route : kRoutes) {
    if (request.method == route.method && request.path == route.path) {
      route.handler(context, request, reply);
      return true;
    }
  }
  return false;
}

}  // namespace hrp
