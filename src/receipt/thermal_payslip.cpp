// The 80 mm thermal payslip: fixed-width plain text for receipt printers, 42 bytes a line.
// Widths count bytes, but a cut never splits a UTF-8 character, so the text stays valid UTF-8.
#include <string>
#include <vector>

#include "format/money_format.h"
#include "receipt/receipt_formatter.h"
#include "receipt/receipt_text.h"

namespace hrp {

using receipt::HeadUtf8;
using receipt::Trim;

namespace {

constexpr size_t kWidth = 42;      // characters per line on an 80 mm roll
constexpr size_t kValueMax = 21;   // longest value on a label/value line
constexpr size_t kWrapFirst = 13;  // a wrap looks for its last space from this position (1-based)
constexpr double kShown = 0.009;   // optional amounts print only above this

class ThermalLines {
 public:
  // The trimmed text centred by left padding only, cut to the line width.
  void Centre(std::string_view text) { lines_.push_back(CentreLine(text)); }

  // Label on the left, value on the right, at least one space between them.
  void LabelValue(std::string_view label, std::string_view value) {
    std::string v = HeadUtf8(Trim(value), kValueMax);
    std::string l = Trim(label);
    size_t label_max = kWidth - 1 - v.size();
    l = HeadUtf8(l, label_max > 3 ? label_max : 4);
    size_t gap = l.size() + v.size() < kWidth ? kWidth - l.size() - v.size() : 1;
    lines_.push_back(HeadUtf8(l + std::string(gap, ' ') + v, kWidth));
  }

  // Breaks long text at the last space among positions 13 to 42 (or hard at 42).
  void Wrap(std::string_view text, bool centred) {
    std::string rest = Trim(text);
    while (rest.size() > kWidth) {
      // Without a space the cut falls at 42 bytes, moved back to a character boundary.
      size_t cut = HeadUtf8(rest, kWidth).size();
      if (cut == 0) cut = kWidth;
      for (size_t pos = kWidth; pos >= kWrapFirst; --pos) {
        if (rest[pos - 1] == ' ') {
          cut = pos;
          break;
        }
      }
      Emit(Trim(rest.substr(0, cut)), centred);
      rest = Trim(rest.substr(cut));
    }
    if (!rest.empty()) Emit(rest, centred);
  }

  void Dashes() { lines_.push_back(std::string(kWidth, '-')); }
  void Equals() { lines_.push_back(std::string(kWidth, '=')); }

  // Lines joined by CR LF with the trailing breaks and blanks dropped.
  std::string Text() const {
    std::string out;
    for (const std::string& line : lines_) {
      out += line;
      out += "\r\n";
    }
    size_t end = out.size();
    while (end > 0 && static_cast<unsigned char>(out[end - 1]) <= 32) --end;
    out.resize(end);
    return out;
  }

 private:
  static std::string CentreLine(std::string_view text) {
    std::string t = Trim(text);
    if (t.size() < kWidth) t = std::string((kWidth - t.size()) / 2, ' ') + t;
    return HeadUtf8(t, kWidth);
  }
  void Emit(const std::string& piece, bool centred) {
    lines_.push_back(centred ? CentreLine(piece) : HeadUtf8(piece, kWidth));
  }

  std::vector<std::string> lines_;
};

std::string Minus(double amount) { return "-" + FormatKES(amount); }

}  // namespace

std::string TReceiptFormatter::ThermalPayslip(const TPayslipRecord& p, const THrSettings& s) {
  ThermalLines t;
  t.Wrap(receipt::UpperAscii(s.org_name), true);
  t.Wrap(s.address_line, true);
  t.Equals();
  t.Centre("OFFICIAL MONTHLY PAYSLIP");
  t.Dashes();

  t.LabelValue("Payslip No:", p.payslip_no);
  t.LabelValue("Pay Period:", p.payroll_month);
  t.LabelValue("Staff No:", p.staff_no);
  t.Wrap("Staff: " + p.full_name, false);
  if (!Trim(p.kra_pin).empty()) t.LabelValue("KRA PIN:", p.kra_pin);
  t.Dashes();

  t.LabelValue("Basic Salary:", FormatKES(p.basic_salary_kes));
  t.LabelValue("Allowances:",
               FormatKES(RoundMoney(p.house_allowance_kes + p.transport_allowance_kes)));
  if (p.bonus_overtime_kes > kShown)
    t.LabelValue("Bonus / Shift:", FormatKES(p.bonus_overtime_kes));
  if (p.overtime_pay_kes > kShown) t.LabelValue("Overtime Pay:", FormatKES(p.overtime_pay_kes));
  if (p.unpaid_absent_ded_kes > kShown)
    t.LabelValue("Unpaid Absent:", Minus(p.unpaid_absent_ded_kes));
  t.LabelValue("GROSS PAY:", FormatKES(p.gross_pay_kes));
  t.Dashes();

  t.LabelValue("NSSF (6%):", Minus(p.nssf_employee_kes));
  t.LabelValue("SHA (2.75%):", Minus(p.sha_kes));
  t.LabelValue("Housing (1.5%):", Minus(p.housing_levy_emp_kes));
  t.LabelValue("Taxable Pay:", FormatKES(p.taxable_pay_kes));
  t.LabelValue("KRA PAYE:", Minus(p.paye_kes));
  if (p.advance_recovered_kes > kShown)
    t.LabelValue("Salary Adv Ded:", Minus(p.advance_recovered_kes));
  if (p.other_deductions_kes > kShown)
    t.LabelValue("HELB/SACCO Ded:", Minus(p.other_deductions_kes));
  t.Equals();

  t.LabelValue("NET PAY:", FormatKES(p.net_pay_kes));
  t.Equals();
  t.LabelValue("Channel:", p.payment_channel);
  t.LabelValue("Pay Ref:", p.payment_ref);
  t.Dashes();
  t.Wrap(s.payslip_footer, true);
  return t.Text();
}

}  // namespace hrp
