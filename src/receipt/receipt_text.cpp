/*
 * Implements the receipt helpers as stateless functions: byte-wise ASCII case changes and
 * prefixes, UTF-8-aware splitting and truncation, HTML-escaped money and locale-free two-decimal
 * amounts, the report month filter, and the whole-file writer. Most are thin wrappers over the
 * format/ functions TrimControl, HtmlEscape, FormatKES and NormalizeMonth, so escaping and money
 * rules stay in one place.
 */
#include "receipt/receipt_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp::receipt {

std::string Trim(std::string_view text) { return TrimControl(text); }

// Only bytes 'a' to 'z' move; bytes of UTF-8 sequences are 0x80 or above and pass through
// unchanged.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Counts bytes, so it can split a multi-byte character; HeadUtf8 is the safe form for display
// text.
std::string Head(std::string_view text, size_t count) {
  return std::string(text.substr(0, std::min(count, text.size())));
}

namespace {
// Continuation bytes have the top bits 10, that is 0x80 to 0xBF.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::vector<std::string> Utf8Chars(std::string_view text) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length: "é" is C3 A9, so C3 gives 2; ASCII, stray continuation bytes,
    // C0, C1 and F8 or above give 1.
    size_t length = lead >= 0xF0 && lead <= 0xF7   ? 4
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                                                   : 1;
    if (i + length > text.size()) length = 1;
    // One non-continuation byte in the expected tail makes the lead a lone character; with E2 41
    // the next pass yields "\xE2" and then "A".
    for (size_t k = 1; k < length; ++k)
      if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) length = 1;
    chars.emplace_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

std::string HeadUtf8(std::string_view text, size_t max_bytes) {
  // Past this point text.size() > max_bytes, so reading text[cut] stays in range.
  if (text.size() <= max_bytes) return std::string(text);
  size_t cut = max_bytes;
  // Back off over at most three continuation bytes to the start of the straddling character.
  for (int step = 0; step < 3 && cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]));
       ++step)
    --cut;
  // More than three continuation bytes in a row form no valid character, so the cut falls back to
  // exactly max_bytes; "café" (63 61 66 C3 A9) with max_bytes 4 backs off to 3 and gives "caf".
  if (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) cut = max_bytes;
  return std::string(text.substr(0, cut));
}

std::string Esc(std::string_view text) { return HtmlEscape(text); }

std::string Kes(double amount) { return HtmlEscape(FormatKES(amount)); }

std::string MinusKes(double amount) { return "-" + Kes(amount); }

std::string Fixed2(double amount) {
  // snprintf follows LC_NUMERIC; the engine never changes it from "C", so "." is the separator.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", amount);
  return buf;
}

std::string FilterMonth(std::string_view month) {
  std::string trimmed = Trim(month);
  // NormalizeMonth gives "" for an invalid month, so "", "all" and bad input all mean no filter.
  if (trimmed.empty() || UpperAscii(trimmed) == "ALL") return "";
  return NormalizeMonth(trimmed);
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = fs::absolute(path, ec);
  // An empty path is refused as well as one that cannot be made absolute.
  if (ec || path.empty()) throw std::runtime_error("Could not resolve the export path: " + path);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      throw std::runtime_error("Could not create the export folder " +
                               target.parent_path().string() + ": " + ec.message());
  }

  // The temporary file sits beside the target so the final rename stays within one folder and
  // swaps the file in one step; an old ".part" file is truncated by "wb".
  std::string temp = target.string() + ".part";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out)
    throw std::runtime_error("Could not write " + target.string() + ": " + std::strerror(errno));
  // Every step runs even after an earlier failure so the file is always closed; flush, then fsync,
  // puts the bytes on disk before the rename exposes them.
  bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  written = (std::fflush(out) == 0) && written;
  written = (fsync(fileno(out)) == 0) && written;
  written = (std::fclose(out) == 0) && written;
  if (!written) {
    std::remove(temp.c_str());
    throw std::runtime_error("Could not write " + target.string() + ".");
  }
  // rename replaces an existing target whole.
  fs::rename(temp, target, ec);
  if (ec) {
    std::remove(temp.c_str());
    throw std::runtime_error("Could not replace " + target.string() + ": " + ec.message());
  }
}

}  // namespace hrp::receipt
