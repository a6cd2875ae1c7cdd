// Checks the vendor's signature on the user-interface script it publishes in the update
// manifest, so only a script the vendor signed can replace the one the interface loads.
//
// The signature is RSASSA-PKCS1-v1_5 with SHA-256 (RFC 8017) by the vendor's 2048-bit key
// (exponent 65537), written as exactly 512 hexadecimal digits. The signed message is the label
// kShellSignatureLabel followed by the script's SHA-256 as 64 lower-case hexadecimal digits. The
// modulus comes from UpdateKeyModulusHex() (service_urls.h): built in, or
// QUELVO_UPDATE_KEY_MODULUS.
//
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace hrp {

// Shared with the vendor service's signing side; changing it invalidates every signature.
inline constexpr const char kShellSignatureLabel[] = "QLVSHELL1|";
static_assert(sizeof(kShellSignatureLabel) - 1 == 10, "the label is ten characters");

// The message the vendor signs for a script with this SHA-256 (lower-case hex expected).
std::string ShellSignatureMessage(const std::string& sha256_hex);

// True when `signature_hex` (512 hexadecimal digits, either case) is a valid signature of
// ShellSignatureMessage(sha256_hex) under the 2048-bit modulus `modulus_hex` and exponent 65537.
// Any other signature length, a modulus that is not 2048 bits of hexadecimal, or a mismatch
// gives false.
bool VerifyShellSignature(const std::string& sha256_hex, const std::string& signature_hex,
                          const std::string& modulus_hex);

// VerifyShellSignature with the configured vendor modulus.
bool VerifyShellSignature(const std::string& sha256_hex, const std::string& signature_hex);

}  // namespace hrp
