// TReceiptFormatter: turns stored payroll records into the documents people hold in their hands:
// the 80 mm thermal payslip, the HTML payslip and salary-advance voucher, the five statutory
// reports and the bank / M-Pesa payout spreadsheet.
//
// Every operation is static and keeps no state. The document operations are pure functions of
// the records and settings they are given; the report and spreadsheet operations only read the
// store (through OpenQuery / Prepare) and never change it. Nothing here knows about HTTP or JSON:
// the API routes call these functions and wrap the results in their replies.
//
// Thread-safety: the functions share nothing, but the store they read is not thread-safe, so the
// report and spreadsheet operations must run under the caller's API lock like any store use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/hr_payroll_db.h"
#include "db/records.h"
#include "format/text_normalize.h"

namespace hrp {

class TReceiptFormatter {
 public:
  TReceiptFormatter() = delete;

  // "&", "<", ">" and the double quote as entities, the apostrophe left alone: the one escape
  // every value inserted into a document takes (the rule itself lives in format/).
  static std::string HtmlEscape(std::string_view text) { return hrp::HtmlEscape(text); }

  // --- Shared document pieces (document_style.cpp) ---

  // The brand colour of every document: the settings' brand_color trimmed, "#6d28d9" when empty.
  static std::string BrandColor(const THrSettings& settings);
  // The "<style>" block with every jr-* class the documents and reports use; `color` is escaped.
  static std::string DocumentCss(const std::string& color);
  // The organisation's logo as an image element, or the generated SVG crest when no logo is set.
  static std::string CrestHtml(const THrSettings& settings, int32_t size_px);
  // The round approval stamp: organisation name on the top arc, "PAYROLL OFFICE * " and the
  // first 10 characters of `stamp_id` on the bottom arc, `status_word` in the middle.
  static std::string ApprovalStampSvg(const THrSettings& settings, const std::string& stamp_id,
                                      const std::string& status_word);
  // A decorative barcode of `text` (not a scannable symbology) with the text printed under it.
  static std::string BarcodeSvg(const std::string& text);

  // --- Payslip and voucher documents (thermal_payslip.cpp, payslip_documents.cpp) ---

  // Plain text for 80 mm thermal printers: lines of at most 42 bytes joined with CR LF.
  static std::string ThermalPayslip(const TPayslipRecord& payslip, const THrSettings& settings);
  // The payslip as a self-contained HTML fragment (style block and one jr-paper div).
  static std::string PayslipHtml(const TPayslipRecord& payslip, const THrSettings& settings);
  // The mid-month salary-advance voucher as a self-contained HTML fragment.
  static std::string AdvanceVoucherHtml(const TSalaryAdvanceRecord& advance,
                                        const THrSettings& settings);

  // --- Statutory reports (statutory_reports.cpp, report_bodies.cpp) ---

  // Renders one report as an HTML fragment. `kind` is "muster", "kra_p10", "sha_nssf",
  // "employee" or "p9a" (trimmed, any case; anything else gives the muster roll). `month` is
  // "YYYY-MM"; empty, "ALL" or an invalid month means every payroll period. `employee_id` picks
  // the employee of the "employee" and "p9a" cards; 0 or below means the first registered one.
  // Raises DbError when the store cannot be read.
  static std::string BuildStatutoryReport(THrPayrollDB& db, const std::string& kind,
                                          const std::string& month, int32_t employee_id);
  // Writes the report as a complete UTF-8 page with CR LF line ends to `path` (made absolute;
  // missing folders are created; an existing file is replaced whole). Returns true; raises
  // std::runtime_error when the file cannot be written, leaving no partial file behind.
  static bool SaveStatutoryReport(THrPayrollDB& db, const std::string& kind,
                                  const std::string& path, const std::string& month,
                                  int32_t employee_id);

  // --- Bank / M-Pesa payout spreadsheet (payout_csv.cpp) ---

  // Builds the comma-separated payout list: a header line and one CR LF-ended line per payslip,
  // newest month first. `month` as for the reports; `channel` filters on the payslip's payment
  // channel ignoring case and apostrophes (empty or "ALL" means every channel). Gives the number
  // of data lines and the net total (rounded to cents after every line).
  static std::string BuildPayoutCsv(THrPayrollDB& db, const std::string& month,
                                    const std::string& channel, int32_t& row_count,
                                    double& total_net_kes);
  // Builds the spreadsheet and writes it to `path` (made absolute; folders created; replaced
  // whole). Returns true with the row count and total; raises std::runtime_error when the file
  // cannot be written.
  static bool SavePayoutCsv(THrPayrollDB& db, const std::string& month, const std::string& channel,
                            const std::string& path, int32_t& row_count, double& total_net_kes);
};

}  // namespace hrp
