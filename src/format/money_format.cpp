#include "format/money_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace hrp {
namespace {

constexpr std::array<const char*, 20> kUnits = {
    "",         "One",     "Two",     "Three",     "Four",     "Five",    "Six",
    "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
    "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};

constexpr std::array<const char*, 10> kTens = {"",      "",      "Twenty",  "Thirty", "Forty",
                                               "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// Names of the groups of three digits above the units, smallest first. A uint64 holds at most
// seven groups, so this covers every whole amount AmountInWords can be handed.
constexpr std::array<const char*, 6> kScales = {"Thousand", "Million",     "Billion",
                                                "Trillion", "Quadrillion", "Quintillion"};

// Whole amounts at or above this do not fit a uint64; they are written in figures instead.
constexpr double kMaxWordsAmount = 18446744073709549568.0;  // largest double below 2^64

// Digits of x with two decimals, no sign and no grouping, independent of the locale.
std::string FixedTwoDecimals(double magnitude) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) return "0.00";
  return std::string(buf, res.ptr);
}

// Inserts "," every three digits of the integer part of a "ddd.dd" text.
std::string GroupThousands(const std::string& plain) {
  size_t dot = plain.find('.');
  if (dot == std::string::npos) dot = plain.size();
  std::string out;
  out.reserve(plain.size() + dot / 3);
  for (size_t i = 0; i < dot; ++i) {
    if (i > 0 && (dot - i) % 3 == 0) out.push_back(',');
    out.push_back(plain[i]);
  }
  out.append(plain, dot, std::string::npos);
  return out;
}

}  // namespace

double RoundMoney(double x) {
  // nearbyint uses the default rounding mode, ties to even, and unlike a conversion to a 64-bit
  // integer it cannot overflow on amounts too large to have cents.
  double rounded = std::nearbyint(x * 100.0) / 100.0;
  // -0.004 rounds to a negative zero, which JSON replies would print as "-0.0".
  return rounded == 0 ? 0.0 : rounded;
}

std::string FormatKES(double x) {
  // No stored amount is ever infinite or NaN; a document must not print "inf" if one were.
  if (!std::isfinite(x)) return "KES 0.00";
  std::string digits = FixedTwoDecimals(std::fabs(x));
  // An amount that prints as zero carries no sign ("-0.00" would read as a debit).
  bool negative = std::signbit(x) && digits.find_first_not_of("0.") != std::string::npos;
  return std::string("KES ") + (negative ? "-" : "") + GroupThousands(digits);
}

std::string WordsUnderThousand(int n) {
  if (n < 1 || n > 999) return "";
  std::string words;
  if (n > 99) {
    words += kUnits[n / 100];
    words += " Hundred";
    n %= 100;
    if (n > 0) words += ' ';
  }
  if (n > 19) {
    words += kTens[n / 10];
    if (n % 10 > 0) {
      words += '-';
      words += kUnits[n % 10];
    }
  } else if (n > 0) {
    words += kUnits[n];
  }
  return words;
}

std::string AmountInWords(double x) {
  double magnitude = std::fabs(x);
  if (!std::isfinite(magnitude)) magnitude = 0;
  if (!(magnitude + 0.0001 < kMaxWordsAmount)) {
    // Beyond any payroll amount; figures are still correct where words cannot be formed.
    return "Kenya Shillings " + GroupThousands(FixedTwoDecimals(magnitude)) + " Only";
  }
  uint64_t whole = static_cast<uint64_t>(magnitude + 0.0001);
  long long cents = std::llrint((magnitude - static_cast<double>(whole)) * 100.0);
  if (cents < 0) cents = 0;
  if (cents >= 100) {
    whole += 1;
    cents = 0;
  }

  std::string words;
  if (whole == 0) {
    words = "Zero";
  } else {
    // Split into groups of three digits, largest group written first.
    std::array<int, kScales.size() + 1> groups{};
    uint64_t rest = whole;
    for (int& g : groups) {
      g = static_cast<int>(rest % 1000);
      rest /= 1000;
    }
    for (size_t i = groups.size(); i-- > 0;) {
      if (groups[i] == 0) continue;
      if (!words.empty()) words += ' ';
      words += WordsUnderThousand(groups[i]);
      if (i > 0) {
        words += ' ';
        words += kScales[i - 1];
      }
    }
  }

  if (cents < 1) return "Kenya Shillings " + words + " Only";
  return "Kenya Shillings " + words + " and " + std::to_string(cents) + "/100 Only";
}

}  // namespace hrp
