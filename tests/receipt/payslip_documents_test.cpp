// The thermal payslip, the HTML payslip and the advance voucher: golden documents for one fixed
// payslip and voucher, and the layout rules that break silently when touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "receipt/receipt_formatter.h"
#include "receipt_fixtures.h"

namespace hrp {
namespace {

using testing::ExpectGolden;
using testing::GoldenAdvance;
using testing::GoldenPayslip;
using testing::GoldenSettings;

// Renders the golden payslip and voucher with the golden settings and checks the thermal text, the
// payslip HTML and the voucher HTML against golden files and against targeted layout rules.
// Thermal output is split on CR LF, keeping any tail after the last break, so width, centring,
// cutting and trailing-break rules can be checked line by line. HTML is probed with substring
// searches, with the rows of the breakdown table body, and with the last glyph on the stamp's
// bottom arc. Each test copies the golden records and changes one field at a time, so any
// difference traces to that field.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Counts non-overlapping matches by restarting the search just past each one.
int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

// The <tr> elements of the breakdown table body, as text.
std::vector<std::string> BodyRows(const std::string& html) {
  // Only rows opening between the first table-body tag and its closing tag count; each row's text
  // runs from its opening tag up to, not including, its closing tag.
  size_t begin = html.find("<tbody>");
  size_t end = html.find("</tbody>");
  std::vector<std::string> rows;
  for (size_t at = html.find("<tr", begin); at != std::string::npos && at < end;
       at = html.find("<tr", at + 3))
    rows.push_back(html.substr(at, html.find("</tr>", at) - at));
  return rows;
}

TEST(DocumentGoldenTest, FixedPayslipAndVoucherMatchTheirGoldenFiles) {
  const THrSettings s = GoldenSettings();
  // Each document is compared whole with its golden file.
  ExpectGolden("payslip_thermal.txt", TReceiptFormatter::ThermalPayslip(GoldenPayslip(), s));
  ExpectGolden("payslip.html", TReceiptFormatter::PayslipHtml(GoldenPayslip(), s));
  ExpectGolden("advance_voucher.html", TReceiptFormatter::AdvanceVoucherHtml(GoldenAdvance(), s));
}

TEST(ThermalPayslipTest, LongOrganisationNameWrapsIntoTwoCentredLines) {
  THrSettings s = GoldenSettings();
  // The trailing comments give the length: 58 characters plus two make 60, too long for one
  // 42-character line.
  s.org_name = "Greater Nairobi Teaching and Referral Hospital Staff Sacco";  // 58
  s.org_name += "xy";                                                         // 60
  TPayslipRecord p = GoldenPayslip();
  // A long employee name too, so every line of the slip is held to the width check below.
  p.full_name = "Wanjiku Achieng Mumbi Otieno Kamau Njeri Wairimu Chebet";
  std::vector<std::string> lines = SplitCrLf(TReceiptFormatter::ThermalPayslip(p, s));
  ASSERT_GE(lines.size(), 3u);
  // The name is upper-cased and centred with (42 - width) / 2 leading spaces, rounded down: 37
  // characters get 2, and the 22 on the next line get 10.
  EXPECT_EQ(lines[0], "  GREATER NAIROBI TEACHING AND REFERRAL");  // cut after the last space
  EXPECT_EQ(lines[1], "          HOSPITAL STAFF SACCOXY");
  // The address follows, centred the same way, then a rule of 42 equals signs closes the header.
  EXPECT_EQ(lines[2], "   P.O. Box 4410-00100, Nairobi, Kenya");
  EXPECT_EQ(lines[3], std::string(42, '='));
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 42u);
  }
}

// Checks only the shape of UTF-8: the lead byte sets the sequence length, 0x80 to 0xC1 being
// invalid leads, and every continuation byte must match 10xxxxxx; code point ranges are not
// checked.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Fails on a bad lead byte or a sequence running past the end of the text.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(ThermalPayslipTest, CutsNeverSplitAMultiByteCharacter) {
  THrSettings s = GoldenSettings();
  // 41 one-byte letters then three two-byte characters: a cut at 42 bytes would fall between the
  // two bytes of the first accented one.
  s.org_name = std::string(41, 'N') + "\u00e9\u00e9\u00e9";  // hard cut lands inside "é"
  // 20 letters plus eight three-byte dashes is 44 bytes, so the footer must be cut, and only
  // between whole dashes.
  s.payslip_footer = std::string(20, 'F') + "\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014";
  TPayslipRecord p = GoldenPayslip();
  // 20 letters and one two-byte character make 22 bytes against room for 21, so the accented
  // character is dropped whole.
  p.payment_ref = std::string(20, 'R') + "\u00e9";  // value cut at 21 bytes
  std::string text = TReceiptFormatter::ThermalPayslip(p, s);
  EXPECT_TRUE(ValidUtf8(text));
  std::vector<std::string> lines = SplitCrLf(text);
  // The first line keeps only the letters, one byte short of the width, rather than half a
  // character.
  EXPECT_EQ(lines[0], std::string(41, 'N'));
  // Six bytes centred in 42 give 18 leading spaces.
  EXPECT_EQ(lines[1], std::string(18, ' ') + "\u00e9\u00e9\u00e9");  // widths count bytes
  for (const std::string& line : lines) EXPECT_LE(line.size(), 42u) << line;
  // 8 bytes of label, 14 spaces and 20 bytes of value make exactly 42.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Pay Ref:" + std::string(14, ' ') + std::string(20, 'R')),
            lines.end());
}

TEST(ThermalPayslipTest, LabelValueLinesFillFortyTwoAndCutLongValues) {
  TPayslipRecord p = GoldenPayslip();
  p.payment_ref = "MPESA-B2C-2025-01-EMP001-BATCH7";  // 31 characters
  std::vector<std::string> lines =
      SplitCrLf(TReceiptFormatter::ThermalPayslip(p, GoldenSettings()));
  // The 8-character label and 13 spaces leave 21 characters, so the reference keeps only its first
  // 21.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Pay Ref:             MPESA-B2C-2025-01-EMP"),
            lines.end());
  // Amounts are right-aligned to column 42 with thousands separators and two decimals; deductions
  // carry a minus before KES.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "NET PAY:                     KES 39,029.15"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "KRA PAYE:                    -KES 5,845.85"),
            lines.end());
}

TEST(ThermalPayslipTest, OptionalLinesAppearOnlyAboveOneCentTolerance) {
  struct Case {
    const char* name;
    // A pointer to the double member to vary, so one loop drives all five optional amounts.
    double TPayslipRecord::*field;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"bonus", &TPayslipRecord::bonus_overtime_kes, "Bonus / Shift:"},
      {"overtime", &TPayslipRecord::overtime_pay_kes, "Overtime Pay:"},
      {"absence", &TPayslipRecord::unpaid_absent_ded_kes, "Unpaid Absent:"},
      {"advance", &TPayslipRecord::advance_recovered_kes, "Salary Adv Ded:"},
      {"check-off", &TPayslipRecord::other_deductions_kes, "HELB/SACCO Ded:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPayslipRecord p = GoldenPayslip();
    // 0.009 must hide the line and 0.01 must show it, pinning the cut-off between the two.
    p.*(c.field) = 0.009;
    EXPECT_EQ(TReceiptFormatter::ThermalPayslip(p, GoldenSettings()).find(c.line),
              std::string::npos);
    p.*(c.field) = 0.01;
    EXPECT_NE(TReceiptFormatter::ThermalPayslip(p, GoldenSettings()).find(c.line),
              std::string::npos);
  }
}

TEST(ThermalPayslipTest, BlankPinAndFooterLeaveNoLineAndNoTrailingBreak) {
  TPayslipRecord p = GoldenPayslip();
  // Three spaces count as blank, so the PIN line is dropped rather than printed empty.
  p.kra_pin = "   ";
  THrSettings s = GoldenSettings();
  s.payslip_footer = "";
  std::string text = TReceiptFormatter::ThermalPayslip(p, s);
  EXPECT_EQ(text.find("KRA PIN:"), std::string::npos);
  // With no footer the text ends with CR LF and a 42-dash rule with nothing after, so the last 44
  // characters are checked.
  EXPECT_EQ(text.substr(text.size() - 44), "\r\n" + std::string(42, '-'));
  // Every line feed must belong to a CR LF pair.
  EXPECT_EQ(CountOf(text, "\n"), CountOf(text, "\r\n"));
}

TEST(PayslipHtmlTest, TenBodyRowsWithoutOptionalItemsAndOneMorePerItem) {
  // The golden payslip has none of the five optional amounts, so only the ten fixed rows appear.
  EXPECT_EQ(BodyRows(TReceiptFormatter::PayslipHtml(GoldenPayslip(), GoldenSettings())).size(),
            10u);
  struct Case {
    const char* name;
    double TPayslipRecord::*field;
    size_t index;  // where the row lands among the eleven
    const char* label;
  };
  // Earnings items land at index 3; advance and check-off land at index 9, just before the final
  // row.
  const std::vector<Case> cases = {
      {"bonus", &TPayslipRecord::bonus_overtime_kes, 3, "Bonus / Shift Allowance"},
      {"overtime", &TPayslipRecord::overtime_pay_kes, 3, "Overtime Pay (1.5x Weekday"},
      {"absence", &TPayslipRecord::unpaid_absent_ded_kes, 3, "Less Unpaid Absenteeism"},
      {"advance", &TPayslipRecord::advance_recovered_kes, 9, "Mid-Month Salary Advance"},
      {"check-off", &TPayslipRecord::other_deductions_kes, 9, "HELB / SACCO / Union"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPayslipRecord p = GoldenPayslip();
    p.*(c.field) = 0.01;
    std::vector<std::string> rows = BodyRows(TReceiptFormatter::PayslipHtml(p, GoldenSettings()));
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_NE(rows[c.index].find(c.label), std::string::npos) << rows[c.index];
  }
  TPayslipRecord all = GoldenPayslip();
  // All five items together give 15 rows; the total-deductions row stays last.
  all.bonus_overtime_kes = all.overtime_pay_kes = all.unpaid_absent_ded_kes = 1;
  all.advance_recovered_kes = all.other_deductions_kes = 1;
  std::vector<std::string> rows = BodyRows(TReceiptFormatter::PayslipHtml(all, GoldenSettings()));
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_NE(rows[5].find("-KES 1.00"), std::string::npos) << "absence is a deduction";
  EXPECT_NE(rows[14].find("TOTAL DEDUCTIONS"), std::string::npos);
}

TEST(PayslipHtmlTest, MissingIdentifiersShowNotApplicable) {
  TPayslipRecord p = GoldenPayslip();
  // An empty SHA number prints as N/A between the other two identifiers, joined by bullet
  // entities.
  p.sha_no = "";
  std::string html = TReceiptFormatter::PayslipHtml(p, GoldenSettings());
  EXPECT_NE(html.find("KRA PIN / SHA / NSSF: <strong>A012345678B &bull; N/A &bull; "
                      "NSSF-77881</strong>"),
            std::string::npos);
}

TEST(PayslipHtmlTest, EmptyBrandColourGivesTheDefaultEverywhere) {
  THrSettings s = GoldenSettings();
  // With the colour empty both documents use one default for the header border, gradient stop and
  // the three stamp rings, the payslip also for its net-pay caption, and the golden colour appears
  // nowhere.
  s.brand_color = "";
  for (const std::string& html : {TReceiptFormatter::PayslipHtml(GoldenPayslip(), s),
                                  TReceiptFormatter::AdvanceVoucherHtml(GoldenAdvance(), s)}) {
    EXPECT_NE(html.find("border-bottom:3px solid #6d28d9"), std::string::npos);
    EXPECT_NE(html.find("stop-color=\"#6d28d9\""), std::string::npos);
    EXPECT_EQ(CountOf(html, "stroke=\"#6d28d9\""), 3) << "stamp rings";
    EXPECT_EQ(html.find("#0284c7"), std::string::npos);
  }
  EXPECT_NE(TReceiptFormatter::PayslipHtml(GoldenPayslip(), s)
                .find("color:#6d28d9\">NET PAY DISBURSED</div>"),
            std::string::npos);
}

TEST(PayslipHtmlTest, LogoReplacesTheCrestOnBothDocuments) {
  THrSettings s = GoldenSettings();
  // The data URI becomes the image source exactly as given.
  s.logo_data_uri = "data:image/png;base64,AAAA";
  std::string slip = TReceiptFormatter::PayslipHtml(GoldenPayslip(), s);
  std::string voucher = TReceiptFormatter::AdvanceVoucherHtml(GoldenAdvance(), s);
  EXPECT_NE(slip.find("<img src=\"data:image/png;base64,AAAA\" alt=\"Organization Crest\" "
                      "style=\"width:58px;height:58px;"),
            std::string::npos);
  // The voucher draws the logo at 54 pixels against the payslip's 58, and neither keeps the crest
  // element.
  EXPECT_NE(voucher.find("style=\"width:54px;height:54px;"), std::string::npos);
  EXPECT_EQ(slip.find("hrCrest"), std::string::npos);
  EXPECT_EQ(voucher.find("hrCrest"), std::string::npos);
}

TEST(PayslipHtmlTest, EveryInsertedTextIsEscaped) {
  TPayslipRecord p = GoldenPayslip();
  // Markup, ampersands and double quotes in record and settings fields must come out as entities,
  // so none of the injected tags survives.
  p.full_name = "<b>Otieno</b> & \"Sons\"";
  p.payment_ref = "<script>";
  THrSettings s = GoldenSettings();
  s.org_name = "Tom & <Jerry>";
  s.dept_label = "<i>Dept</i>";
  std::string html = TReceiptFormatter::PayslipHtml(p, s);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;Otieno&lt;/b&gt; &amp; &quot;Sons&quot;"), std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"jr-title\">Tom &amp; &lt;Jerry&gt;</h2>"), std::string::npos);
}

// The text of the last glyph on the stamp's bottom arc.
std::string LastBottomGlyph(const std::string& html) {
  // Finds the last text element on the bottom-arc baseline and takes its content, which starts
  // after its attribute list closes; empty when no such element exists.
  size_t at = html.rfind("y=\"130.8\"");
  if (at == std::string::npos) return "";
  size_t open = html.find(")\">", at) + 3;
  return html.substr(open, html.find("</text>", open) - open);
}

TEST(PayslipHtmlTest, StampCarriesTheIssueDateOrTheMonth) {
  TPayslipRecord p = GoldenPayslip();
  // "PAYROLL OFFICE * 2025-01-28" from the creation stamp, not its time of day.
  EXPECT_EQ(LastBottomGlyph(TReceiptFormatter::PayslipHtml(p, GoldenSettings())), "8");
  // Clearing the creation time makes the stamp carry the payroll month instead.
  p.created_at = "";
  // "PAYROLL OFFICE * 2025-01": the month stands in.
  EXPECT_EQ(LastBottomGlyph(TReceiptFormatter::PayslipHtml(p, GoldenSettings())), "1");
}

TEST(AdvanceVoucherHtmlTest, CapUsesTodaysPercentageOfTheStoredGross) {
  THrSettings s = GoldenSettings();
  // A fractional percentage checks both that the printed percentage is rounded, 33.5 shown as 34,
  // and that the amount uses the unrounded value.
  s.max_advance_pct = 33.5;
  std::string html = TReceiptFormatter::AdvanceVoucherHtml(GoldenAdvance(), s);
  // 33.5 % of 50,000 = 16,750; the percentage is printed without decimals.
  EXPECT_NE(html.find("34% Advance Cap Limit: <strong>KES 16,750.00 (Ref: "
                      "<code>ADV-SCH-01</code>)</strong>"),
            std::string::npos);
  // The 12,500 advance is also written out in words.
  EXPECT_NE(html.find("Kenya Shillings Twelve Thousand Five Hundred Only"), std::string::npos);
}

}  // namespace
}  // namespace hrp
