// The text and money helpers on arbitrary bytes and arbitrary doubles (NaN, infinities, -0,
// 1e308, subnormals): no crash, no undefined behaviour, and the promises callers lean on —
// escaped text carries no raw markup, amounts never print "-0.00", "nan" or "inf", and JSON
// escaping always yields a valid JSON string body.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "format/money_format.h"
#include "format/text_normalize.h"
#include "suite/core/suite_text.h"

namespace {

void Require(bool condition, const char* what, std::string_view detail) {
  if (condition) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void CheckAmount(double x) {
  double rounded = hrp::RoundMoney(x);
  Require(!(std::isfinite(x) && std::fabs(x) < 1e300) || std::isfinite(rounded),
          "RoundMoney made a finite amount infinite", std::to_string(x));
  for (double value : {x, rounded}) {
    std::string shown = hrp::FormatKES(value);
    Require(shown.rfind("KES ", 0) == 0, "FormatKES without its prefix", shown);
    Require(shown.find("nan") == std::string::npos && shown.find("inf") == std::string::npos,
            "FormatKES printed a non-number", shown);
    Require(shown != "KES -0.00", "FormatKES printed a negative zero", shown);
    std::string words = hrp::AmountInWords(value);
    Require(words.rfind("Kenya Shillings ", 0) == 0, "AmountInWords without its prefix", words);
    Require(words.find("nan") == std::string::npos && words.find("inf") == std::string::npos,
            "AmountInWords printed a non-number", words);
  }
  if (rounded == 0) Require(!std::signbit(rounded), "RoundMoney kept a negative zero", "");
}

void CheckText(std::string_view text) {
  std::string html = hrp::HtmlEscape(text);
  Require(html.find_first_of("<>\"") == std::string::npos, "HtmlEscape left markup", html);
  std::string xml = hrp::XmlEscape(text);
  Require(xml.find_first_of("<>\"'") == std::string::npos, "XmlEscape left markup", xml);
  std::string url = hrp::UrlEncode(text);
  Require(url.find_first_not_of(
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
              std::string::npos,
          "UrlEncode left a reserved byte", url);
  std::string json = "\"" + hrp::JsonEscape(text) + "\"";
  try {
    // Invalid UTF-8 passes through JsonEscape byte for byte, so only the escaping is checked.
    nlohmann::json parsed = nlohmann::json::parse(json);
    Require(parsed.get<std::string>() == text, "JsonEscape changed the text", json);
  } catch (const nlohmann::json::parse_error& error) {
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    Require(!ascii, "JsonEscape gave invalid JSON", json);
  }
  std::string digits = hrp::DigitsOnly(text);
  Require(digits.find_first_not_of("0123456789") == std::string::npos,
          "DigitsOnly kept a non-digit", digits);
  std::string phone = hrp::NormalizeKenyanPhone(text);
  Require(phone.empty() ||
              (phone[0] == '+' && phone.find_first_not_of("0123456789", 1) == std::string::npos),
          "NormalizeKenyanPhone gave a non-number", phone);
  (void)hrp::NormalizePhone(text);
  std::string month = hrp::NormalizeMonth(text);
  Require(month.empty() || month.size() == 7, "NormalizeMonth gave a malformed month", month);
  std::string staff = hrp::NormalizeStaffNo(text);
  Require(staff.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos,
          "NormalizeStaffNo kept another character", staff);
  std::string id = hrp::NormalizeIdNumber(text);
  Require(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") == std::string::npos,
          "NormalizeIdNumber kept another character", id);
  (void)hrp::TrimControl(text);
  (void)hrp::Trim(text);
  (void)hrp::Sha256Hex(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first eight bytes are also read as a double, so every bit pattern is tried.
  if (size >= sizeof(double)) {
    double x;
    std::memcpy(&x, data, sizeof x);
    CheckAmount(x);
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckText(text);
  // And the text as a number, the way a typed amount reaches the helpers.
  std::string copy(text.substr(0, 64));
  char* end = nullptr;
  double typed = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str()) CheckAmount(typed);
  for (int n : {static_cast<int>(size) - 1, static_cast<int>(size) * 37})
    (void)hrp::WordsUnderThousand(n);
  return 0;
}
