/*
 * Checks ComputeStatutory, the calculation that turns a gross monthly amount, an NSSF upper limit
 * and a personal relief into a TStatutoryBreakdown without any database. Each table case passes
 * the three inputs straight in and compares all ten fields of the result. The cases cover the PAYE
 * band edges, the NSSF cap, the SHA minimum, the standard values used for a zero limit or a
 * negative relief, rounding the gross to cents, and gross that rounds to zero or below.
 */
#include "db/statutory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hrp {
namespace {

// Amounts are whole cents, so exact equality after the engine's own rounding is the right check;
// EXPECT_DOUBLE_EQ keeps a failure readable.
void ExpectBreakdown(const TStatutoryBreakdown& got, const TStatutoryBreakdown& want) {
  EXPECT_DOUBLE_EQ(got.gross_pay_kes, want.gross_pay_kes);
  EXPECT_DOUBLE_EQ(got.nssf_employee_kes, want.nssf_employee_kes);
  EXPECT_DOUBLE_EQ(got.nssf_employer_kes, want.nssf_employer_kes);
  EXPECT_DOUBLE_EQ(got.sha_kes, want.sha_kes);
  EXPECT_DOUBLE_EQ(got.housing_levy_emp_kes, want.housing_levy_emp_kes);
  EXPECT_DOUBLE_EQ(got.housing_levy_er_kes, want.housing_levy_er_kes);
  EXPECT_DOUBLE_EQ(got.taxable_pay_kes, want.taxable_pay_kes);
  EXPECT_DOUBLE_EQ(got.gross_tax_kes, want.gross_tax_kes);
  EXPECT_DOUBLE_EQ(got.personal_relief_kes, want.personal_relief_kes);
  EXPECT_DOUBLE_EQ(got.paye_kes, want.paye_kes);
}

// The name is passed to SCOPED_TRACE, so a failing comparison reports which case it came from.
struct Case {
  std::string name;
  double gross;
  double upper_limit;
  double relief;
  TStatutoryBreakdown want;  // gross, nssf x2, sha, levy x2, taxable, gross tax, relief, paye
};

TEST(ComputeStatutoryTest, BandEdgesLimitsAndMinimums) {
  // For 26740.95, NSSF at 6 % is 1604.457, which rounds to 1604.46. SHA at 2.75 % is 735.376,
  // which rounds to 735.38, and the levy at 1.5 % is 401.114, which rounds to 401.11. That leaves
  // 24000.00 taxable and 2400 of tax, which the 2400 relief cancels. One cent more adds 0.0025 of
  // tax, which rounds away.
  const std::vector<Case> cases = {
      // The gross amounts below were chosen so that taxable pay lands exactly on the figure the
      // case is about after the three deductions are rounded.
      {"taxable exactly 24000 pays no PAYE",
       26740.95,
       72000,
       2400,
       {26740.95, 1604.46, 1604.46, 735.38, 401.11, 401.11, 24000.00, 2400.00, 2400, 0}},
      {"one cent into band 2 rounds its tax away",
       26740.96,
       72000,
       2400,
       {26740.96, 1604.46, 1604.46, 735.38, 401.11, 401.11, 24000.01, 2400.00, 2400, 0}},
      {"relief 0 inside band 1 still pays no PAYE",
       22284.12,
       72000,
       0,
       {22284.12, 1337.05, 1337.05, 612.81, 334.26, 334.26, 20000.00, 2000.00, 0, 0}},
      {"relief 0 in band 2 pays the whole gross tax",
       33426.18,
       72000,
       0,
       {33426.18, 2005.57, 2005.57, 919.22, 501.39, 501.39, 30000.00, 3900.00, 0, 3900.00}},
      {"gross above the upper limit pays NSSF on the limit",
       100000,
       72000,
       2400,
       {100000, 4320.00, 4320.00, 2750.00, 1500.00, 1500.00, 91430.00, 22212.35, 2400, 19812.35}},
      {"a higher upper limit raises NSSF",
       100000,
       100000,
       2400,
       {100000, 6000.00, 6000.00, 2750.00, 1500.00, 1500.00, 89750.00, 21708.35, 2400, 19308.35}},
      {"SHA minimum applies below 300",
       9000,
       72000,
       2400,
       {9000, 540.00, 540.00, 300.00, 135.00, 135.00, 8025.00, 802.50, 2400, 0}},
      {"upper limit 0 means the standard 72000",
       100000,
       0,
       2400,
       {100000, 4320.00, 4320.00, 2750.00, 1500.00, 1500.00, 91430.00, 22212.35, 2400, 19812.35}},
      {"negative relief means the standard 2400",
       50000,
       72000,
       -1,
       {50000, 3000.00, 3000.00, 1375.00, 750.00, 750.00, 44875.00, 8245.85, 2400, 5845.85}},
      {"all five bands",
       1000000,
       72000,
       2400,
       {1000000, 4320.00, 4320.00, 27500.00, 15000.00, 15000.00, 953180.00, 295896.35, 2400,
        293496.35}},
      {"gross is rounded to cents first",
       50000.004,
       72000,
       2400,
       {50000, 3000.00, 3000.00, 1375.00, 750.00, 750.00, 44875.00, 8245.85, 2400, 5845.85}},
      {"no pay gives an all-zero breakdown, relief included",
       0.004,
       72000,
       2400,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"negative gross counts as zero", -500, 72000, 2400, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBreakdown(ComputeStatutory(c.gross, c.upper_limit, c.relief), c.want);
  }
}

}  // namespace
}  // namespace hrp
