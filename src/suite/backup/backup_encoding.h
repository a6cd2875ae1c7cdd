// Text forms of bytes used by backup copies and archives: lower-case hexadecimal, standard
// Base64 (RFC 4648 alphabet, "=" fill, no line breaks) and SHA-256. Decoders are strict, so a
// damaged copy is caught as damaged rather than silently read as other bytes.
//
// Stateless pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hrp {

// Lower-case digits "0123456789abcdef", two per byte.
std::string HexEncode(std::string_view bytes);
// Reads digits of either case; nullopt for an odd length or any other character.
std::optional<std::string> HexDecode(std::string_view hex);

std::string Base64Encode(std::string_view bytes);
// nullopt unless the text is whole groups of four alphabet characters, with "=" fill only at the
// end of the last group. The empty text decodes to no bytes.
std::optional<std::string> Base64Decode(std::string_view text);

// SHA-256 of the bytes: 32 raw bytes, or 64 lower-case hex digits.
std::string Sha256Bytes(std::string_view bytes);
std::string Sha256HexOf(std::string_view bytes);

}  // namespace hrp
