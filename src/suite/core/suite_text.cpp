/*
 * Byte-level string helpers: hashing and hex output, escaping for URL, XML and JSON text, digit
 * extraction and phone normalization, and ASCII-only case folding and comparison. Each function
 * takes a string_view and returns a new string or a bool, so no input is changed and no state is
 * shared. Only Sha256Hex calls out, to OpenSSL's one-shot digest.
 */
#include "suite/core/suite_text.h"

#include "format/text_normalize.h"

#include <openssl/evp.h>

#include <cstdio>

namespace hrp {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // Each byte becomes two digits, high nibble first, so a 32-byte digest gives 64 characters.
    out += kHexLower[digest[i] >> 4];
    out += kHexLower[digest[i] & 15];
  }
  return out;
}

std::string HexUpper(const unsigned char* data, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kHexUpper[data[i] >> 4];
    out += kHexUpper[data[i] & 15];
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Taken as unsigned so bytes from 0x80 up shift to a table index of 8 to 15 rather than a
    // negative value; a byte 0xE2 becomes "%E2".
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      // A space gives "%20".
      out += '%';
      out += kHexUpper[byte >> 4];
      out += kHexUpper[byte & 15];
    }
  }
  return out;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each input byte is looked at once, so the "&" of an emitted entity is never escaped again;
    // "a<b" gives "a&lt;b".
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
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string DigitsOnly(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string NormalizeKenyanPhone(std::string_view text) {
  std::string digits = DigitsOnly(text);
  if (digits.empty()) return "";
  // The rules are tried in this order: "0712 000 000" has 10 digits starting with 0, so the 0 is
  // dropped and "+254712000000" results.
  if (digits.size() == 10 && digits[0] == '0') return "+254" + digits.substr(1);
  if (digits.size() == 12 && digits.rfind("254", 0) == 0) return "+" + digits;
  // A 9-digit number starting with anything other than 7 or 1 falls through to the last rule and
  // gets only "+".
  if (digits.size() == 9 && (digits[0] == '7' || digits[0] == '1')) return "+254" + digits;
  return "+" + digits;
}

std::string Trim(std::string_view text) { return TrimControl(text); }

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Only A-Z and a-z fold, so bytes outside ASCII must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // When text is shorter than prefix, substr returns all of text, which differs in length from
  // prefix and compares false.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace hrp
