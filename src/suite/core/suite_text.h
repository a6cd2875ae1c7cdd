// Small text helpers shared by every suite area: digests, escaping for URLs, XML and JSON
// templates, phone numbers, trimming and ASCII case rules.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace hrp {

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view text);

// Every byte other than A-Z, a-z, 0-9, "-", ".", "_" and "~" becomes "%" and two upper-case
// hexadecimal digits.
std::string UrlEncode(std::string_view text);

// "&" first, then "<", ">", double quote and "'".
std::string XmlEscape(std::string_view text);

// The inside of a JSON string: double quote and backslash escaped, control characters as
// \b \t \n \f \r or \u00XX, "/" left alone.
std::string JsonEscape(std::string_view text);

// The decimal digits of the text, in order.
std::string DigitsOnly(std::string_view text);

// A Kenyan phone number in international form: 10 digits starting 0 give "+254" and the last
// nine; 12 starting 254 give "+" and the digits; 9 starting 7 or 1 give "+254" and the digits;
// no digits give ""; anything else "+" and the digits.
std::string NormalizeKenyanPhone(std::string_view text);

// Cuts leading and trailing characters of code 32 or below.
std::string Trim(std::string_view text);

std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);

// Upper-case hexadecimal digits of the bytes.
std::string HexUpper(const unsigned char* data, size_t size);

}  // namespace hrp
