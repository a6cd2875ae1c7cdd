// The HTML payslip and the salary-advance voucher: one style block and one jr-paper div each,
// written without line breaks so the API can hand them to the browser as they are.
#include <cstdio>
#include <string>

#include "format/money_format.h"
#include "receipt/receipt_formatter.h"
#include "receipt/receipt_text.h"

namespace hrp {

using receipt::Esc;
using receipt::Kes;
using receipt::MinusKes;
using receipt::Trim;

namespace {

// Amounts at or below 0.009 KES, under one cent, count as zero, so optional rows stay hidden when
// the stored value holds only a floating-point residue.
constexpr double kShown = 0.009;  // optional rows print only above this

// A value that is blank after trimming prints N/A; otherwise the untrimmed value is escaped.
std::string OrNa(const std::string& value) { return Trim(value).empty() ? "N/A" : Esc(value); }

// Both arguments are spliced in unescaped, so callers pass HTML that is already escaped.
std::string Kv(const std::string& label_html, const std::string& value_html) {
  return "<div class=\"jr-kv\">" + label_html + " <strong>" + value_html + "</strong></div>";
}

// One body row of the breakdown table; label and basis are HTML already.
std::string Row(const std::string& label, const std::string& basis, const std::string& amount) {
  return "<tr><td>" + label + "</td><td>" + basis + "</td><td class=\"jr-num\">" + amount +
         "</td></tr>";
}
// A bold row; the subtotal rows are also shaded.
std::string BoldRow(const std::string& label, const std::string& basis, const std::string& amount,
                    bool shaded) {
  // In this file only the gross and taxable subtotals pass shaded true; TOTAL DEDUCTIONS is bold
  // without shading.
  return std::string(shaded ? "<tr style=\"background:#f8fafc\">" : "<tr>") + "<td><strong>" +
         label + "</strong></td><td>" + basis + "</td><td class=\"jr-num\"><strong>" + amount +
         "</strong></td></tr>";
}

// Opens the wrapper, the table and its tbody. The caller appends rows and then kTableEnd, which
// closes all three in reverse order.
std::string TableHead(const std::string& cells) {
  return "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\"><thead><tr>" + cells +
         "</tr></thead><tbody>";
}
constexpr const char* kTableEnd = "</tbody></table></div>";

std::string Signatures(const std::string& left, const std::string& middle,
                       const std::string& right) {
  // Three signature lines, left to right, in the three-column jr-signs grid.
  return "<div class=\"jr-signs\"><div class=\"jr-sign-line\">" + left +
         "</div><div class=\"jr-sign-line\">" + middle + "</div><div class=\"jr-sign-line\">" +
         right + "</div></div>";
}

// The brand block of a document header: crest, organisation name, tagline lines.
std::string Brand(const std::string& crest, const std::string& org, const std::string& lines) {
  // org and lines are inserted as HTML, so callers escape settings text before passing it.
  return "<div class=\"jr-brand\">" + crest + "<div><h2 class=\"jr-title\">" + org + "</h2>" +
         lines + "</div></div>";
}

// badge is a fixed literal and goes in unescaped; number and period arrive as HTML.
std::string DocBox(const char* badge, const std::string& number, const std::string& period) {
  return std::string("<div class=\"jr-docbox\"><span class=\"jr-badge\">") + badge +
         "</span><div style=\"font-size:16px;font-weight:900;margin-top:8px\">" + number +
         "</div><div class=\"jr-sub\">" + period + "</div></div>";
}

}  // namespace

// Builds the payslip top to bottom: style, header, identity grid, earnings and deductions table,
// net-pay box, signatures, and a footer with barcode and stamp. Every amount is printed as stored
// on the record; nothing here recomputes gross, taxable pay, deductions or net.
std::string TReceiptFormatter::PayslipHtml(const TPayslipRecord& p, const THrSettings& s) {
  const std::string color = BrandColor(s);
  std::string html = DocumentCss(color);
  html += "<div class=\"jr-paper\"><div class=\"jr-hdr\">";
  // The tagline, address and PIN are escaped one by one because Brand takes ready HTML.
  html += Brand(CrestHtml(s, 58), Esc(s.org_name),
                "<div class=\"jr-sub\">" + Esc(s.tagline) + "</div><div class=\"jr-sub\">" +
                    Esc(s.address_line) + " &bull; Employer KRA PIN: <strong>" +
                    Esc(s.employer_kra_pin) + "</strong></div>");
  html += DocBox("OFFICIAL MONTHLY PAYSLIP", Esc(p.payslip_no),
                 "Period: <strong>" + Esc(p.payroll_month) + "</strong>");
  html += "</div>";

  html += "<div class=\"jr-grid\">";
  html += Kv("Staff No &amp; Name:", Esc(p.staff_no) + " &mdash; " + Esc(p.full_name));
  // The label for the department field comes from settings and is escaped like the values.
  html +=
      Kv("Title / " + Esc(s.dept_label) + ":", Esc(p.job_title) + " (" + Esc(p.dept_name) + ")");
  // Each of the three registration numbers prints N/A on its own when blank.
  html += Kv("KRA PIN / SHA / NSSF:",
             OrNa(p.kra_pin) + " &bull; " + OrNa(p.sha_no) + " &bull; " + OrNa(p.nssf_no));
  html += Kv("Disbursement:",
             Esc(p.payment_channel) + " &bull; <code>" + Esc(p.payment_ref) + "</code>");
  html += "</div>";

  html += TableHead(
      "<th>Earnings &amp; Statutory Breakdown</th><th>Statutory Basis / Band</th>"
      "<th class=\"jr-num\">Amount (KES)</th>");
  html += Row("Basic Monthly Salary", "Contractual Basic", Kes(p.basic_salary_kes));
  html += Row("House Allowance", "Monthly Housing Benefit", Kes(p.house_allowance_kes));
  html += Row("Transport / Commuter Allowance", "Monthly Commuter", Kes(p.transport_allowance_kes));
  // Bonus, overtime and absence rows appear only above kShown, while the three fixed earnings rows
  // always print, even at zero.
  if (p.bonus_overtime_kes > kShown)
    html += Row("Bonus / Shift Allowance", "Taxable Earnings", Kes(p.bonus_overtime_kes));
  if (p.overtime_pay_kes > kShown)
    html += Row("Overtime Pay (1.5x Weekday / 2.0x Holiday)", "Taxable Overtime",
                Kes(p.overtime_pay_kes));
  // The absence deduction is printed negative inside the earnings block, ahead of the gross row.
  if (p.unpaid_absent_ded_kes > kShown)
    html += Row("Less Unpaid Absenteeism Deduction", "Attendance Adjustment",
                MinusKes(p.unpaid_absent_ded_kes));
  html += BoldRow("GROSS MONTHLY PAY", "Gross Earnings", Kes(p.gross_pay_kes), true);
  // The employer NSSF and housing matches appear only in the basis column; the amount column
  // carries the employee's share.
  html += Row("Less NSSF Tier I &amp; II (6% Employee)",
              "Tax-Deductible (Employer Match: " + Kes(p.nssf_employer_kes) + ")",
              MinusKes(p.nssf_employee_kes));
  html += Row("Less SHA / SHIF Health Insurance (2.75%)", "Tax-Deductible (Min KES 300.00)",
              MinusKes(p.sha_kes));
  html += Row("Less Affordable Housing Levy (1.5% Employee)",
              "Tax-Deductible (Employer Match: " + Kes(p.housing_levy_er_kes) + ")",
              MinusKes(p.housing_levy_emp_kes));
  html += BoldRow("NET TAXABLE PAY (CHARGEABLE)", "Gross less NSSF, SHA &amp; Housing Levy",
                  Kes(p.taxable_pay_kes), true);
  // Personal relief and gross tax both come from the record, and PAYE is the amount deducted.
  html += Row("KRA PAYE Income Tax (Net of " + Kes(p.personal_relief_kes) + " Relief)",
              "Gross Tax: " + Kes(p.gross_tax_kes), MinusKes(p.paye_kes));
  // Advance recovery and other check-offs follow PAYE and print only above kShown.
  if (p.advance_recovered_kes > kShown)
    html += Row("Mid-Month Salary Advance Check-Off Recovery", "Net Pay Check-Off",
                MinusKes(p.advance_recovered_kes));
  if (p.other_deductions_kes > kShown)
    html += Row("HELB / SACCO / Union Check-Off Deduction", "Authorized Check-Off",
                MinusKes(p.other_deductions_kes));
  // Printed from total_deductions_kes, not summed from the rows shown above.
  html += BoldRow("TOTAL DEDUCTIONS", "Statutories + Check-Offs &amp; Advance Recovery",
                  MinusKes(p.total_deductions_kes), false);
  html += kTableEnd;

  // Net pay appears twice, in words through AmountInWords and in figures on the right; the brand
  // colour is escaped again for the inline style.
  html +=
      "<div class=\"jr-tot\"><div>"
      "<div style=\"font-size:11px;color:#475569;font-weight:800\">NET PAY IN WORDS</div>"
      "<div style=\"font-weight:800\">" +
      Esc(AmountInWords(p.net_pay_kes)) +
      "</div><div class=\"jr-sub\">Employer Statutory Co-Contributions: <strong>NSSF " +
      Kes(p.nssf_employer_kes) + " + AHL " + Kes(p.housing_levy_er_kes) +
      "</strong> &bull; Open Advance After: <strong>" + Kes(p.open_advances_after_kes) +
      "</strong></div></div><div style=\"text-align:right\">"
      "<div style=\"font-size:11px;font-weight:800;color:" +
      Esc(color) +
      "\">NET PAY DISBURSED</div><div "
      "style=\"font-size:22px;font-weight:900;white-space:nowrap\">" +
      Kes(p.net_pay_kes) + "</div></div></div>";

  html += Signatures(Esc(s.sign1_title), "Employee Signature", Esc(s.sign2_title));

  // The stamp id comes from created_at through receipt::Head, and falls back to the payroll month
  // when that comes out blank after trimming.
  std::string stamp_id = receipt::Head(p.created_at, 10);
  if (Trim(stamp_id).empty()) stamp_id = p.payroll_month;
  // The barcode is drawn from the payslip number, and BarcodeSvg escapes its own caption; the
  // footer text is escaped here.
  html += "<div class=\"jr-foot\"><div>" + BarcodeSvg(p.payslip_no) +
          "<div class=\"jr-sub\" style=\"margin-top:6px\">" + Esc(s.payslip_footer) +
          "</div></div><div>" + ApprovalStampSvg(s, stamp_id, "PAYSLIP") + "</div></div>";
  html += "</div>";
  return html;
}

// Same layout as the payslip, with a one-row table, a smaller crest and the stamp word ISSUED.
// Here the stamp id has no fallback when created_at yields a blank one.
std::string TReceiptFormatter::AdvanceVoucherHtml(const TSalaryAdvanceRecord& a,
                                                  const THrSettings& s) {
  std::string html = DocumentCss(BrandColor(s));
  html += "<div class=\"jr-paper\"><div class=\"jr-hdr\">";
  html += Brand(CrestHtml(s, 54), Esc(s.org_name),
                "<div class=\"jr-sub\">" + Esc(s.address_line) +
                    " &bull; KRA PIN: " + Esc(s.employer_kra_pin) + "</div>");
  html += DocBox("MID-MONTH SALARY ADVANCE VOUCHER", Esc(a.voucher_no),
                 "Recovery Month: <strong>" + Esc(a.advance_month) + "</strong>");
  html += "</div>";

  // The cap shown is today's percentage applied to the gross stored with the advance.
  char pct[64];
  // %.0f rounds the percentage to a whole number for the label, and %% adds the percent sign; for
  // example, 33.3 prints as 33%.
  std::snprintf(pct, sizeof pct, "%.0f%%", s.max_advance_pct);
  // The cap uses the unrounded percentage: 33.3 percent of a gross of 60000 gives 19980.00, even
  // though the label says 33%.
  const double cap = RoundMoney(s.max_advance_pct / 100.0 * a.gross_salary_kes);
  html += "<div class=\"jr-grid\">";
  html += Kv("Employee:", Esc(a.staff_no) + " &mdash; " + Esc(a.full_name));
  html += Kv(Esc(s.dept_label) + ":", Esc(a.dept_name) + " (" + Esc(a.phone) + ")");
  html += Kv("Monthly Gross Pay:", Kes(a.gross_salary_kes));
  html += Kv(Esc(pct) + " Advance Cap Limit:",
             Kes(cap) + " (Ref: <code>" + Esc(a.ref_code) + "</code>)");
  html += "</div>";

  html += TableHead(
      "<th>Advance Reason / Particulars</th><th class=\"jr-num\">Issued Advance (KES)</th>"
      "<th class=\"jr-num\">Total Open Check-Off</th>");
  // Written inline because Row right-aligns only its last cell, and this row has two amount
  // columns.
  html += "<tr><td><strong>" + Esc(a.reason) + "</strong></td><td class=\"jr-num\"><strong>" +
          Kes(a.amount_kes) + "</strong></td><td class=\"jr-num\">" +
          Kes(a.open_advances_after_kes) + "</td></tr>";
  html += kTableEnd;

  // The total box shows the advance amount in words and in figures, with no label above the
  // figure.
  html += "<div class=\"jr-tot\"><div><div style=\"font-weight:800\">" +
          Esc(AmountInWords(a.amount_kes)) +
          "</div><div class=\"jr-sub\">Authorised for automatic payroll check-off recovery in "
          "monthly payslip run.</div></div><div "
          "style=\"font-size:21px;font-weight:900;white-space:nowrap;"
          "text-align:right\">" +
          Kes(a.amount_kes) + "</div></div>";

  html += Signatures(Esc(s.sign1_title), "Employee Check-Off Signature", Esc(s.sign2_title));
  // The voucher footer has no footer text, only the barcode of the voucher number and the ISSUED
  // stamp.
  html += "<div class=\"jr-foot\"><div>" + BarcodeSvg(a.voucher_no) + "</div><div>" +
          ApprovalStampSvg(s, receipt::Head(a.created_at, 10), "ISSUED") + "</div></div>";
  html += "</div>";
  return html;
}

}  // namespace hrp
