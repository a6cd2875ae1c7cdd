// Rounding, KES display and amounts in words, as printed on payslips and vouchers.
#include "format/money_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace hrp {
namespace {

// Every input here is either exact in binary or clearly off a tie: 0.125 and 0.375 are exact
// halves of a cent, so they show ties-to-even rather than rounding away from zero.
TEST(RoundMoneyTest, RoundsToCentsWithTiesToEven) {
  struct Case {
    const char* name;
    double in;
    double out;
  };
  const Case cases[] = {
      {"exact tie rounds down to even", 0.125, 0.12},
      {"exact tie rounds up to even", 0.375, 0.38},
      {"already whole cents", 1234.56, 1234.56},
      {"below half a cent", 10.004, 10.0},
      {"above half a cent", 10.006, 10.01},
      {"negative tie to even", -0.125, -0.12},
      {"zero", 0.0, 0.0},
      {"large amount keeps its cents", 98765432.1, 98765432.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_DOUBLE_EQ allows a few ulps of difference, since a value such as 1234.56 cannot be
    // held exactly.
    EXPECT_DOUBLE_EQ(RoundMoney(c.in), c.out);
  }
}

TEST(RoundMoneyTest, NeverGivesANegativeZero) {
  // A negative zero prints as "-0" in JSON replies and reads as a debit.
  for (double in : {-0.0, -0.001, -0.004999}) {
    SCOPED_TRACE(in);
    // EXPECT_EQ treats -0.0 as equal to 0.0, so the signbit check below is what actually catches a
    // negative zero.
    EXPECT_EQ(RoundMoney(in), 0.0);
    EXPECT_FALSE(std::signbit(RoundMoney(in)));
  }
}

TEST(MoneyTextTest, NonFiniteAmountsPrintAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double in : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(in);
    // Infinities and NaN must both fall back to zero, in figures and in words alike.
    EXPECT_EQ(FormatKES(in), "KES 0.00");
    EXPECT_EQ(AmountInWords(in), "Kenya Shillings Zero Only");
  }
  EXPECT_EQ(FormatKES(-0.0), "KES 0.00");
  EXPECT_EQ(AmountInWords(-0.0), "Kenya Shillings Zero Only");
}

TEST(FormatKESTest, GroupsThousandsAndPrintsTwoDecimals) {
  struct Case {
    const char* name;
    double in;
    const char* out;
  };
  // The minus sign sits after the "KES " prefix, and thousands groups are separated by commas at
  // every size, including beyond a billion.
  const Case cases[] = {
      {"millions", 1234567.5, "KES 1,234,567.50"},
      {"zero", 0.0, "KES 0.00"},
      {"negative sign after prefix", -20.0, "KES -20.00"},
      {"below a thousand has no separator", 999.99, "KES 999.99"},
      {"exactly a thousand", 1000.0, "KES 1,000.00"},
      {"large negative", -1234567890123.25, "KES -1,234,567,890,123.25"},
      {"under one shilling keeps a leading zero", 0.05, "KES 0.05"},
      {"a tiny negative prints no minus zero", -0.001, "KES 0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatKES(c.in), c.out);
  }
}

TEST(FormatKESTest, IgnoresTheProcessLocale) {
  // A locale with "," decimals must not leak into documents.
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "fr_FR.UTF-8",
                              "fr_FR.utf8",  "nl_NL.UTF-8", "ru_RU.UTF-8"};
  // Copied into a std::string because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  std::string previous = std::setlocale(LC_ALL, nullptr);
  bool switched = false;
  for (const char* name : candidates) {
    // A locale is used only if it exists and really has a comma as its decimal point.
    if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
      switched = true;
      break;
    }
  }
  std::string formatted = FormatKES(1234567.5);
  std::string negative = FormatKES(-1234.5);
  // The original locale is restored before any skip or assertion, so a switched locale never leaks
  // into later tests.
  std::setlocale(LC_ALL, previous.c_str());
  if (!switched) GTEST_SKIP() << "no locale with a comma decimal separator is installed";
  EXPECT_EQ(formatted, "KES 1,234,567.50");
  EXPECT_EQ(negative, "KES -1,234.50");
}

TEST(AmountInWordsTest, WritesShillingsAndCents) {
  struct Case {
    const char* name;
    double in;
    const char* out;
  };
  // Cents are written as n/100 with no leading zero, and "and" appears only before the cents.
  // 0.999 rounds to 1.00 and carries into the shillings, so no cents are shown. The sign of a
  // negative amount is dropped.
  const Case cases[] = {
      {"millions with cents", 1234567.89,
       "Kenya Shillings One Million Two Hundred Thirty-Four Thousand Five Hundred Sixty-Seven and "
       "89/100 Only"},
      {"cents only", 0.5, "Kenya Shillings Zero and 50/100 Only"},
      {"zero", 0.0, "Kenya Shillings Zero Only"},
      {"sign dropped", -300.0, "Kenya Shillings Three Hundred Only"},
      {"round millions", 2000000.0, "Kenya Shillings Two Million Only"},
      {"thousand and tens", 1010.0, "Kenya Shillings One Thousand Ten Only"},
      {"no and between hundreds and tens", 121.0, "Kenya Shillings One Hundred Twenty-One Only"},
      {"thousand and units", 1005.0, "Kenya Shillings One Thousand Five Only"},
      {"five cents without leading zero", 10.05, "Kenya Shillings Ten and 5/100 Only"},
      {"cents rounding into the next shilling", 0.999, "Kenya Shillings One Only"},
      {"billions are named", 1000000000.5, "Kenya Shillings One Billion and 50/100 Only"},
      {"billions with every group", 2345678901.0,
       "Kenya Shillings Two Billion Three Hundred Forty-Five Million Six Hundred Seventy-Eight "
       "Thousand Nine Hundred One Only"},
      {"trillions", 1000000000000.0, "Kenya Shillings One Trillion Only"},
      {"teens", 19.0, "Kenya Shillings Nineteen Only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AmountInWords(c.in), c.out);
  }
}

TEST(AmountInWordsTest, WordsUnderThousandCoversTheWholeRange) {
  struct Case {
    int in;
    const char* out;
  };
  // Zero and 1000 fall outside 1 to 999 and give an empty string; callers such as AmountInWords
  // handle zero separately as "Zero".
  const Case cases[] = {
      {1, "One"},
      {10, "Ten"},
      {20, "Twenty"},
      {21, "Twenty-One"},
      {99, "Ninety-Nine"},
      {100, "One Hundred"},
      {101, "One Hundred One"},
      {999, "Nine Hundred Ninety-Nine"},
      {0, ""},
      {1000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(WordsUnderThousand(c.in), c.out);
  }
}

}  // namespace
}  // namespace hrp
