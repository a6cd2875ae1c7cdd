// The common frame of the statutory reports (header, key figures, signatures, stamp) and the
// page written to the exports folder. The tables themselves are in report_bodies.cpp.
#include <ctime>
#include <string>

#include "format/clock.h"
#include "format/money_format.h"
#include "receipt/receipt_formatter.h"
#include "receipt/receipt_text.h"
#include "receipt/report_bodies.h"

namespace hrp {

using receipt::Esc;
using receipt::Kes;

namespace {

// The five report shapes; ParseKind turns the caller's word into one of them, and
// BuildStatutoryReport switches on it to pick the title, the period line and the table body.
enum class ReportKind { kMusterRoll, kKraP10, kShaNssf, kEmployeeCard, kP9aCard };

// Matching is done on the trimmed, ASCII-lowercased word, so " KRA_P10 " selects the P10 schedule.
ReportKind ParseKind(const std::string& kind) {
  const std::string key = receipt::LowerAscii(receipt::Trim(kind));
  if (key == "kra_p10") return ReportKind::kKraP10;
  if (key == "sha_nssf") return ReportKind::kShaNssf;
  if (key == "employee") return ReportKind::kEmployeeCard;
  if (key == "p9a") return ReportKind::kP9aCard;
  // Anything not matched, including a misspelt word, falls back to the muster roll rather than
  // failing.
  return ReportKind::kMusterRoll;  // "muster", an empty kind and any unknown word
}

// The P9A title ends in "TAX YEAR " with a trailing space because BuildStatutoryReport appends the
// year, giving for example "... TAX YEAR 2024".
const char* KindTitle(ReportKind kind) {
  switch (kind) {
    case ReportKind::kKraP10:
      return "KRA PAYE & AFFORDABLE HOUSING LEVY STATUTORY RETURN SCHEDULE (P10)";
    case ReportKind::kShaNssf:
      return "SHA (2.75%) & NSSF (TIER I/II EMPLOYER + EMPLOYEE) BY-PRODUCT SCHEDULE";
    case ReportKind::kEmployeeCard:
      return "EMPLOYEE TAX CARD (P9A-STYLE SUMMARY) & PAYSLIP HISTORY";
    case ReportKind::kP9aCard:
      return "ANNUAL TAX DEDUCTION CARD (P9A) \u2014 TAX YEAR ";
    case ReportKind::kMusterRoll:
      break;
  }
  // The muster roll title sits after the switch, so the kMusterRoll case and any value outside the
  // enum both reach it and the function always returns a string.
  return "MASTER PAYROLL MUSTER ROLL (GROSS, NSSF, SHA, HOUSING, PAYE, ADVANCES & NET PAY)";
}

// The local date as "YYYY-MM-DD", 10 characters plus the terminator, within the 16-byte buffer.
// The same value feeds the "Printed:" line and the approval stamp.
std::string Today() {
  std::tm now = LocalNow();
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &now);
  return buf;
}

// The label is written as given and value_html goes in as HTML, so callers pass fixed labels and
// values that are already formatted numbers or Kes output.
std::string KeyFigure(const char* label, const std::string& value_html) {
  return std::string("<div class=\"jr-kv\">") + label + " <strong>" + value_html +
         "</strong></div>";
}

// The four headline numbers, always over every payslip and every active employee.
std::string KeyFigures(const TPayrollTotals& t) {
  // The combined figure adds six totals (PAYE, SHA, NSSF employee and employer, housing employee
  // and employer) and rounds the sum once rather than rounding each part.
  return "<div class=\"jr-grid\">" +
         KeyFigure("Active Workforce:", std::to_string(t.activeEmployeeCount) + " Staff (" +
                                            std::to_string(t.payslipCount) +
                                            " Payslips Processed)") +
         KeyFigure("Cumulative Gross Payroll:", Kes(t.totalGrossProcessedKES)) +
         KeyFigure("Combined Statutories (PAYE/SHA/NSSF/AHL):",
                   Kes(RoundMoney(t.totalPayeKES + t.totalShaKES + t.totalNssfEmpKES +
                                  t.totalNssfErKES + t.totalHousingEmpKES + t.totalHousingErKES))) +
         KeyFigure("Cumulative Net Disbursed:", Kes(t.totalNetDisbursedKES)) + "</div>";
}

// Every line break of the page as CR LF, and the last line ended too.
std::string WithCrLf(const std::string& text) {
  std::string out;
  // Two extra bytes cover the closing CR LF; each bare break that gains a byte grows the string
  // past this.
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // A CR followed directly by LF is one break, so the LF is skipped and "\r\n" stays a single
      // CR LF. Example: "a\r\nb\nc" becomes "a\r\nb\r\nc\r\n".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  // The page always ends with CR LF; an empty input becomes just "\r\n".
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

}  // namespace

// Settings and totals load first. The key figures come from the totals alone, so they ignore the
// month and the employee chosen.
std::string TReceiptFormatter::BuildStatutoryReport(THrPayrollDB& db, const std::string& kind,
                                                    const std::string& month, int32_t employee_id) {
  THrSettings s;
  db.LoadSettings(s);
  TPayrollTotals totals;
  db.LoadTotals(totals);

  const ReportKind report = ParseKind(kind);
  // An empty filter month means every period. It sets the period wording and goes to the
  // month-based bodies unchanged.
  const std::string filter_month = receipt::FilterMonth(month);
  std::string title = KindTitle(report);
  std::string period =
      filter_month.empty() ? "All Processed Payroll Periods" : "Payroll Period: " + filter_month;
  const std::string today = Today();

  std::string body;
  switch (report) {
    case ReportKind::kKraP10:
      body = receipt::KraP10Body(db, filter_month);
      break;
    case ReportKind::kShaNssf:
      body = receipt::ShaNssfBody(db, filter_month);
      break;
    case ReportKind::kEmployeeCard:
      // An id of 0 or below resolves to the first registered employee before the card is built.
      body = receipt::EmployeeCardBody(db, receipt::ReportEmployeeId(db, employee_id));
      break;
    // The order matters here: resolve the employee, then pick the tax year from that employee's
    // pay, then override the title and period with the year before building the body.
    case ReportKind::kP9aCard: {
      const int32_t id = receipt::ReportEmployeeId(db, employee_id);
      const std::string year = receipt::P9aTaxYear(db, filter_month, id);
      title += year;
      period = "Tax Year: " + year;
      body = receipt::P9aCardBody(db, id, year, s);
      break;
    }
    case ReportKind::kMusterRoll:
      body = receipt::MusterRollBody(db, filter_month);
      break;
  }

  // The frame is built in this order: CSS, header, document box, key figures, body, signatures,
  // then footer and stamp. Settings text goes through Esc, while the body is inserted as the HTML
  // its builder produced.
  std::string html = DocumentCss(BrandColor(s));
  html += "<div class=\"jr-paper\"><div class=\"jr-hdr\"><div class=\"jr-brand\">" +
          CrestHtml(s, 56) + "<div><h2 class=\"jr-title\">" + Esc(s.org_name) +
          "</h2><div class=\"jr-sub\">" + Esc(s.address_line) + " &bull; " + Esc(s.phone_email) +
          "</div><div class=\"jr-sub\">Employer KRA PIN: <strong>" + Esc(s.employer_kra_pin) +
          "</strong> &bull; " + Esc(s.employer_nssf_sha_info) + "</div></div></div>";
  html +=
      "<div class=\"jr-docbox\"><span class=\"jr-badge\">STATUTORY HR &amp; PAYROLL "
      "REPORT</span><div style=\"font-weight:800;font-size:12.5px;max-width:300px;"
      "margin:8px 0 0 auto\">" +
      Esc(title) + "</div><div class=\"jr-sub\">" + Esc(period) + " &bull; Printed: " + today +
      "</div></div></div>";
  // Key figures sit above every body, whatever the report kind.
  html += KeyFigures(totals);
  html += body;
  html += "<div class=\"jr-signs\"><div class=\"jr-sign-line\">" + Esc(s.sign1_title) +
          "</div><div class=\"jr-sign-line\">" + Esc(s.sign2_title) +
          "</div><div class=\"jr-sign-line\">" + Esc(s.sign3_title) + "</div></div>";
  html += "<div class=\"jr-foot\"><div class=\"jr-sub\">" + Esc(s.payslip_footer) + "</div>" +
          ApprovalStampSvg(s, today, "CERTIFIED") + "</div></div>";
  return html;
}

// Wraps the report in a standalone HTML page, converts its line breaks to CR LF and writes it
// whole to path. Every path that reaches the end returns true.
bool TReceiptFormatter::SaveStatutoryReport(THrPayrollDB& db, const std::string& kind,
                                            const std::string& path, const std::string& month,
                                            int32_t employee_id) {
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>HR &amp; Payroll "
      "Statutory Report</title></head><body style=\"background:#f1f5f9;padding:24px\">" +
      BuildStatutoryReport(db, kind, month, employee_id) + "</body></html>";
  receipt::WriteWholeFile(path, WithCrLf(page));
  return true;
}

}  // namespace hrp
