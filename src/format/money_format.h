// Money helpers: rounding to cents, "KES" display and amounts in words.
//
// Pure functions shared by the store (every computed amount is rounded here) and the documents
// (payslips, vouchers and reports print amounts through FormatKES and AmountInWords). They keep no
// state and never consult the process locale, so they are safe to call from any thread.
#pragma once

#include <string>

namespace hrp {

// x rounded to whole cents: x * 100 rounded to the nearest integer, ties to even, divided by 100.
double RoundMoney(double x);

// "KES " then x as "#,##0.00" with "," grouping and "." decimals whatever the locale; a negative
// amount carries its "-" after the prefix ("KES -20.00"). x is not rounded to cents first.
std::string FormatKES(double x);

// "Kenya Shillings <words> Only" or "Kenya Shillings <words> and <cents>/100 Only". The sign is
// dropped. Groups of three digits are named Thousand, Million, Billion, Trillion, and so on.
std::string AmountInWords(double x);

// English words for 1 to 999 ("One Hundred Twenty-One", no "and"); empty outside that range.
std::string WordsUnderThousand(int n);

}  // namespace hrp
