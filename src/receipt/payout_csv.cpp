// The bank / M-Pesa payout spreadsheet: one comma-separated line per payslip with the account to
// pay and the net amount, ready for a bank upload or an M-Pesa bulk (B2C) payment.
#include <string>

#include "format/money_format.h"
#include "receipt/receipt_formatter.h"
#include "receipt/receipt_text.h"

namespace hrp {

namespace {

constexpr const char* kHeader =
    "PayslipNo,PayrollMonth,StaffNo,EmployeeName,Phone,BankOrMpesaAccount,DisbursementChannel,"
    "PaymentRef,GrossPayKES,StatutoryDedKES,AdvanceRecoveredKES,NetPayKES\r\n";

// Name, account and channel are always quoted, with any inner double quote turned into an
// apostrophe, the form bank upload templates have always received.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? '\'' : c;
  return out + "\"";
}

// The other text fields stay bare, as banks expect them, unless they hold a comma, a double
// quote or a line break: written bare, such a field would shift every later column and the bank
// would read a wrong amount. Those few are quoted the standard way (inner quotes doubled).
std::string Bare(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The channel as compared: trimmed, upper-cased, apostrophes dropped; empty or "ALL" is none.
std::string FilterChannel(const std::string& channel) {
  std::string upper = receipt::UpperAscii(receipt::Trim(channel));
  if (upper == "ALL") return "";
  std::string key;
  for (char c : upper)
    if (c != '\'') key += c;
  return key;
}

}  // namespace

std::string TReceiptFormatter::BuildPayoutCsv(THrPayrollDB& db, const std::string& month,
                                              const std::string& channel, int32_t& row_count,
                                              double& total_net_kes) {
  const std::string filter_month = receipt::FilterMonth(month);
  const std::string filter_channel = FilterChannel(channel);
  row_count = 0;
  total_net_kes = 0;

  std::string sql =
      "SELECT p.*, e.staff_no, e.full_name, e.phone, e.bank_account, e.kra_pin FROM payslips p "
      "JOIN employees e ON e.id = p.employee_id WHERE 1=1";
  if (!filter_month.empty()) sql += " AND p.payroll_month = :month";
  if (!filter_channel.empty()) sql += " AND UPPER(p.payment_channel) = :channel";
  sql += " ORDER BY p.payroll_month DESC, e.staff_no ASC;";
  Statement statement = db.Prepare(sql);
  if (!filter_month.empty()) statement.Bind(":month", filter_month);
  if (!filter_channel.empty()) statement.Bind(":channel", filter_channel);

  std::string csv = kHeader;
  for (ResultSet r(std::move(statement)); !r.Eof(); r.Next()) {
    const double net = r.Real("net_pay_kes");
    const double statutory = RoundMoney(r.Real("sha_kes") + r.Real("nssf_employee_kes") +
                                        r.Real("housing_levy_emp_kes") + r.Real("paye_kes"));
    csv += Bare(r.Text("payslip_no")) + "," + Bare(r.Text("payroll_month")) + "," +
           Bare(r.Text("staff_no")) + "," + Quoted(r.Text("full_name")) + "," +
           Bare(r.Text("phone")) + "," + Quoted(r.Text("bank_account")) + "," +
           Quoted(r.Text("payment_channel")) + "," + Bare(r.Text("payment_ref")) + "," +
           receipt::Fixed2(r.Real("gross_pay_kes")) + "," + receipt::Fixed2(statutory) + "," +
           receipt::Fixed2(r.Real("advance_recovered_kes")) + "," + receipt::Fixed2(net) + "\r\n";
    ++row_count;
    total_net_kes = RoundMoney(total_net_kes + net);
  }
  return csv;
}

bool TReceiptFormatter::SavePayoutCsv(THrPayrollDB& db, const std::string& month,
                                      const std::string& channel, const std::string& path,
                                      int32_t& row_count, double& total_net_kes) {
  std::string csv = BuildPayoutCsv(db, month, channel, row_count, total_net_kes);
  receipt::WriteWholeFile(path, csv);
  return true;
}

}  // namespace hrp
