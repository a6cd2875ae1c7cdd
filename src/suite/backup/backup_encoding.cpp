/*
 * Converts bytes to and from lower-case hexadecimal and standard padded Base64, and hashes them
 * with SHA-256 through OpenSSL. The decoders look each character up in tables (HexValue,
 * kBase64Values) that answer -1 for anything outside the alphabet. They return nullopt at the
 * first such character, a wrong length or a misplaced "=", so damaged text is never read as other
 * bytes.
 */
#include "suite/backup/backup_encoding.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace hrp {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Built at compile time: each of the 256 byte values maps to -1 except the 64 alphabet characters,
// which map to their index. "=" stays -1, so the decoder has to handle fill itself.
constexpr std::array<int, 256> MakeBase64Values() {
  std::array<int, 256> values{};
  for (int& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return values;
}
constexpr std::array<int, 256> kBase64Values = MakeBase64Values();

}  // namespace

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    // High nibble first: the byte 0xA7 gives "a" and then "7".
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0f]);
  }
  return out;
}

std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexValue(hex[i]);
    int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "A7" gives high 10 and low 7, so the byte is 10*16+7 = 0xA7.
    out.push_back(static_cast<char>(high << 4 | low));
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kBase64Alphabet[group >> 18 & 63]);
    out.push_back(kBase64Alphabet[group >> 12 & 63]);
    out.push_back(kBase64Alphabet[group >> 6 & 63]);
    out.push_back(kBase64Alphabet[group & 63]);
  }
  // A tail of one or two bytes is padded. For "M" (0x4D) the group is 0x4D0000, whose top two
  // sextets 19 and 16 give "TQ", followed by "==".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kBase64Alphabet[group >> 18 & 63]);
    out.push_back(kBase64Alphabet[group >> 12 & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[group >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int fill = 0;
    // Fill is read only in the last group; an "=" anywhere else reaches the table as -1 and fails.
    // "A===" also fails, because its second character is still looked up.
    if (last && text[i + 3] == '=') fill = text[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      // Filled positions count as zero bits. "TQ==" gives 19<<18 | 16<<12 = 0x4D0000, and only its
      // top byte is kept below.
      int value = j >= 4 - static_cast<size_t>(fill)
                      ? 0
                      : kBase64Values[static_cast<unsigned char>(text[i + j])];
      if (value < 0) return std::nullopt;  // outside the alphabet, or "=" out of place
      group = group << 6 | static_cast<uint32_t>(value);
    }
    out.push_back(static_cast<char>(group >> 16 & 0xff));
    if (fill < 2) out.push_back(static_cast<char>(group >> 8 & 0xff));
    if (fill < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

std::string Sha256Bytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Throws rather than returning a partial digest; on success the length is 32.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string Sha256HexOf(std::string_view bytes) { return HexEncode(Sha256Bytes(bytes)); }

}  // namespace hrp
