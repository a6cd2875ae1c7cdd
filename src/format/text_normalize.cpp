/*
 * Cleans typed-in text into the forms that are stored or printed: trimmed text, phone numbers as
 * "+254…", months as "yyyy-mm", upper-case alphanumeric identifiers, and HTML-escaped text. An
 * empty month takes the current month from the clock seam, so tests can pin it.
 */
#include "format/text_normalize.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "format/clock.h"

namespace hrp {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Decimal integer of the whole text, or 0 when it is not one.
int IntOrZero(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, value);
  // The whole text must parse: "03" gives 3, while "3x" or "" give 0, which the month range checks
  // then reject.
  if (res.ec != std::errc() || res.ptr != end) return 0;
  return value;
}

std::string KeepIdentifierChars(std::string_view text, bool keep_hyphen) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    char up = AsciiUpper(c);
    // Lower case is raised first, then anything outside A–Z and 0–9 (and '-' when kept), including
    // non-ASCII bytes, is dropped.
    if ((up >= 'A' && up <= 'Z') || IsDigit(up) || (keep_hyphen && up == '-')) out.push_back(up);
  }
  return out;
}

}  // namespace

std::string TrimControl(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string NormalizePhone(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (IsDigit(c)) digits.push_back(c);
  }
  // "0712 345 678" becomes "+254712345678", as do "254712345678" and "712345678" below. Any other
  // digit count returns the trimmed input unchanged.
  if (digits.size() == 10 && digits[0] == '0') return "+254" + digits.substr(1);
  if (digits.size() == 12 && digits.compare(0, 3, "254") == 0) return "+" + digits;
  if (digits.size() == 9 && (digits[0] == '7' || digits[0] == '1')) return "+254" + digits;
  return TrimControl(text);
}

std::string NormalizeMonth(std::string_view text) {
  std::string month = TrimControl(text);
  char buf[32];
  if (month.empty()) {
    std::tm now = LocalNow();
    std::snprintf(buf, sizeof buf, "%.4d-%.2d", now.tm_year + 1900, now.tm_mon + 1);
    return buf;
  }
  // A length over 6 guarantees that indices 5 and 6 exist: "2024-03-15" gives "2024-03", while
  // "2024-3" and "2024-13" give "". That result is distinct from empty input, which yields the
  // current month.
  if (month.size() > 6 && month[4] == '-') {
    int year = IntOrZero(std::string_view(month).substr(0, 4));
    int mon = IntOrZero(std::string_view(month).substr(5, 2));
    if (year >= 2000 && year <= 2100 && mon >= 1 && mon <= 12) {
      std::snprintf(buf, sizeof buf, "%.4d-%.2d", year, mon);
      return buf;
    }
  }
  return "";
}

std::string NormalizeStaffNo(std::string_view text) { return KeepIdentifierChars(text, false); }

std::string NormalizeIdNumber(std::string_view text) { return KeepIdentifierChars(text, true); }

std::string HtmlEscape(std::string_view text) {
  // One pass gives the same result as the four replacements in order, "&" first: an entity
  // produced here is never scanned again.
  std::string out;
  // An eighth of the length is reserved as headroom for the longer entities.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace hrp
