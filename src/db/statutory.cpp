#include "db/statutory.h"

#include <algorithm>

#include "format/money_format.h"

namespace hrp {
namespace {

constexpr double kNssfRate = 0.06;
constexpr double kDefaultNssfUpperLimit = 72000.0;
constexpr double kDefaultPersonalRelief = 2400.0;
constexpr double kShaRate = 0.0275;
constexpr double kShaMinimum = 300.0;
constexpr double kHousingLevyRate = 0.015;

// PAYE bands: the first is charged as a fixed 2400 once taxable pay passes it.
constexpr double kBand1Top = 24000.0;
constexpr double kBand1Tax = 2400.0;
constexpr double kBand1Rate = 0.10;
constexpr double kBand2Top = 32333.0;
constexpr double kBand2Rate = 0.25;
constexpr double kBand3Top = 500000.0;
constexpr double kBand3Rate = 0.30;
constexpr double kBand4Top = 800000.0;
constexpr double kBand4Rate = 0.325;
constexpr double kBand5Rate = 0.35;

// The part of `taxable` that falls between `bottom` and `top`, never negative.
double BandPortion(double taxable, double bottom, double top) {
  return std::max(0.0, std::min(taxable, top) - bottom);
}

}  // namespace

TStatutoryBreakdown ComputeStatutory(double gross_pay_kes, double nssf_upper_limit_kes,
                                     double personal_relief_kes) {
  TStatutoryBreakdown b;
  const double gross = std::max(0.0, RoundMoney(gross_pay_kes));
  b.gross_pay_kes = gross;
  // No pay, no contributions: the relief stays 0 too, so an empty breakdown is all zeros.
  if (gross <= kMoneyTolerance) return b;

  const double upper_limit =
      nssf_upper_limit_kes <= 0 ? kDefaultNssfUpperLimit : nssf_upper_limit_kes;
  const double relief = personal_relief_kes < 0 ? kDefaultPersonalRelief : personal_relief_kes;

  const double pensionable = std::min(gross, upper_limit);
  const double nssf = RoundMoney(pensionable * kNssfRate);
  b.nssf_employee_kes = nssf;
  b.nssf_employer_kes = nssf;

  b.sha_kes = std::max(kShaMinimum, RoundMoney(gross * kShaRate));

  const double levy = RoundMoney(gross * kHousingLevyRate);
  b.housing_levy_emp_kes = levy;
  b.housing_levy_er_kes = levy;

  // Subtracted one by one in this order; regrouping would move a cent now and then.
  const double taxable = std::max(0.0, RoundMoney(gross - nssf - b.sha_kes - levy));
  b.taxable_pay_kes = taxable;
  b.personal_relief_kes = RoundMoney(relief);

  if (taxable <= kBand1Top) {
    // Within the first band the relief always covers the tax.
    b.gross_tax_kes = RoundMoney(taxable * kBand1Rate);
    b.paye_kes = 0;
    return b;
  }

  const double b2 = BandPortion(taxable, kBand1Top, kBand2Top);
  const double b3 = BandPortion(taxable, kBand2Top, kBand3Top);
  const double b4 = BandPortion(taxable, kBand3Top, kBand4Top);
  const double b5 = std::max(0.0, taxable - kBand4Top);
  b.gross_tax_kes =
      RoundMoney(kBand1Tax + b2 * kBand2Rate + b3 * kBand3Rate + b4 * kBand4Rate + b5 * kBand5Rate);
  b.paye_kes = std::max(0.0, RoundMoney(b.gross_tax_kes - b.personal_relief_kes));
  return b;
}

}  // namespace hrp
