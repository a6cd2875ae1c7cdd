// Small text helpers shared by the document, report and spreadsheet files of TReceiptFormatter.
//
// Internal to src/receipt: callers outside the folder use TReceiptFormatter only. Pure functions,
// safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hrp::receipt {

// The text without leading and trailing characters of code 32 or below (control bytes included).
std::string Trim(std::string_view text);
// ASCII letters upper- or lower-cased; every other byte (UTF-8 included) left as it is.
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
// The first `count` bytes of the text (all of it when shorter).
std::string Head(std::string_view text, size_t count);

// The text split into UTF-8 characters; a byte that starts no valid sequence is one character.
// Documents that place text glyph by glyph use it so a multi-byte letter is never torn apart.
std::vector<std::string> Utf8Chars(std::string_view text);
// At most `max_bytes` bytes of the text, never ending inside a UTF-8 character.
std::string HeadUtf8(std::string_view text, size_t max_bytes);

// HtmlEscape of the text, the one form every inserted value takes.
std::string Esc(std::string_view text);
// FormatKES of the amount, escaped for HTML; the Minus form puts a "-" in front of it.
std::string Kes(double amount);
std::string MinusKes(double amount);
// The amount with two decimals, "." as separator and no grouping, whatever the locale.
std::string Fixed2(double amount);

// The month filter of the reports and the spreadsheet: the trimmed text "ALL" (any case), an
// empty text or an invalid month give "" (no filter); otherwise the normalised "YYYY-MM".
std::string FilterMonth(std::string_view month);

// Writes `content` to `path` made absolute, creating missing folders. The text goes to a
// temporary file beside the target first and is renamed over it, so a failed write never leaves
// a half-written file. Raises std::runtime_error with a sentence naming the path on failure.
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace hrp::receipt
