/*
 * Hashes and checks staff PINs with OpenSSL's PBKDF2-HMAC-SHA256, issues random session tokens,
 * and keeps the in-memory session list and per-account sign-in failure counts. A stored hash reads
 * scheme$iterations$salt-hex$digest-hex. A 64-digit lower-case hex string is instead checked as an
 * unsalted SHA-256 of the same material and flagged for upgrade when it matches. The StaffSessions
 * methods here take no lock; callers hold the manager lock.
 */
#include "suite/core/staff_credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// Bound into every hash so a hash never verifies for another program or another account.
constexpr const char* kPinHashLabel = "QLVPIN-v1.0|";
constexpr const char* kScheme = "pbkdf2-sha256";
// 16 random bytes per hash, written as 32 hex digits.
constexpr size_t kSaltBytes = 16;
// SHA-256 output size; a stored digest of any other length is rejected.
constexpr size_t kDigestBytes = 32;
// A hash file edited to ask for billions of rounds must not stall the sign-in thread.
constexpr long kMaxIterations = 10'000'000;

// Used for new hashes only; verification uses the count stored in each hash, so changing it leaves
// existing hashes valid.
std::atomic<int> g_iterations{kDefaultPinHashIterations};

std::string PinMaterial(const std::string& app_slug, const std::string& user_id,
                        const std::string& pin) {
  // Trimming means " 1234 " and "1234" hash alike, and the slug and user id make the same PIN hash
  // differently per account.
  return std::string(kPinHashLabel) + app_slug + "|" + Trim(user_id) + "|" + Trim(pin);
}

bool Pbkdf2(const std::string& material, const std::string& salt, long iterations,
            unsigned char* out) {
  // The iteration cast stays within int because VerifyPin rejects counts above kMaxIterations.
  return PKCS5_PBKDF2_HMAC(material.data(), static_cast<int>(material.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()),
                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                           EVP_sha256(), kDigestBytes, out) == 1;
}

// Accepts either letter case. An odd length or any non-hex character gives nothing, and an empty
// input decodes to an empty string.
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      char c = hex[j];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    out += static_cast<char>(value);
  }
  return out;
}

// Only lower-case digits qualify; an upper-case 64-digit value falls through to the scheme parse
// and fails there.
bool IsLegacyForm(const std::string& stored) {
  return stored.size() == 64 && std::all_of(stored.begin(), stored.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Keeps empty pieces and returns at least one: "a$$b" gives {"a", "", "b"}, and "" gives {""}.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

void SetPinHashIterationsForTesting(int iterations) {
  // Zero or a negative value restores kDefaultPinHashIterations.
  g_iterations = iterations > 0 ? iterations : kDefaultPinHashIterations;
}

std::string HashPin(const std::string& app_slug, const std::string& user_id,
                    const std::string& pin) {
  // A blank PIN yields an empty hash, which VerifyPin never matches.
  if (Trim(pin).empty()) return "";
  unsigned char salt[kSaltBytes];
  // Without random bytes it throws instead of hashing.
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("No random numbers available.");
  std::string salt_bytes(reinterpret_cast<char*>(salt), sizeof salt);
  long iterations = g_iterations.load();
  unsigned char digest[kDigestBytes];
  if (!Pbkdf2(PinMaterial(app_slug, user_id, pin), salt_bytes, iterations, digest))
    throw std::runtime_error("The PIN could not be hashed.");
  // With N rounds the result is "pbkdf2-sha256$N$" followed by 32 lower-case hex digits, "$", then
  // 64.
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
         ToLowerAscii(HexUpper(salt, sizeof salt)) + "$" +
         ToLowerAscii(HexUpper(digest, sizeof digest));
}

PinCheck VerifyPin(const std::string& app_slug, const std::string& user_id, const std::string& pin,
                   const std::string& stored_hash) {
  PinCheck check;
  std::string stored = Trim(stored_hash);
  // A missing hash or a blank PIN is a non-match with no upgrade flag.
  if (stored.empty() || Trim(pin).empty()) return check;
  std::string material = PinMaterial(app_slug, user_id, pin);
  if (IsLegacyForm(stored)) {
    std::string legacy = Sha256Hex(material);
    check.matches = CRYPTO_memcmp(legacy.data(), stored.data(), legacy.size()) == 0;
    // A matching legacy hash is flagged so the caller can store the PIN again in the salted form.
    check.needs_upgrade = check.matches;
    return check;
  }
  std::vector<std::string> parts = Split(stored, '$');
  if (parts.size() != 4 || parts[0] != kScheme) return check;
  long iterations = 0;
  try {
    // A non-numeric or out-of-range count throws here and ends as a non-match.
    iterations = std::stol(parts[1]);
  } catch (const std::exception&) {
    return check;
  }
  std::optional<std::string> salt = FromHex(parts[2]);
  std::optional<std::string> expected = FromHex(parts[3]);
  // A count outside 1..kMaxIterations, an empty or undecodable salt, or a digest not exactly 32
  // bytes is a non-match.
  if (iterations < 1 || iterations > kMaxIterations || !salt || salt->empty() || !expected ||
      expected->size() != kDigestBytes)
    return check;
  unsigned char digest[kDigestBytes];
  if (!Pbkdf2(material, *salt, iterations, digest)) return check;
  // CRYPTO_memcmp takes the same time wherever the bytes differ; the salted form never sets
  // needs_upgrade.
  check.matches = CRYPTO_memcmp(digest, expected->data(), kDigestBytes) == 0;
  return check;
}

std::string NewSessionToken() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("No random numbers available.");
  // 12 random bytes as 24 upper-case hex digits after the prefix.
  return "QLVSESS-" + HexUpper(bytes, sizeof bytes);
}

std::string StaffSessions::Create(const std::string& user_id) {
  std::string token;
  // Draws again if the token is already live, so each token maps to one session.
  do {
    token = NewSessionToken();
  } while (UserOf(token));
  // A user may hold several sessions; each call adds one.
  sessions_.emplace_back(token, user_id);
  return token;
}

std::optional<std::string> StaffSessions::UserOf(const std::string& token) const {
  // An empty token is never a session; otherwise the list is scanned in order.
  if (token.empty()) return std::nullopt;
  for (const auto& [known, user_id] : sessions_)
    if (known == token) return user_id;
  return std::nullopt;
}

bool StaffSessions::Remove(const std::string& token) {
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [&](const auto& entry) { return entry.first == token; });
  // False when no entry has this exact token, as for one already signed out.
  if (it == sessions_.end()) return false;
  sessions_.erase(it);
  return true;
}

std::string StaffSessions::AccountKey(const std::string& user_id) {
  // Failures are keyed on the trimmed, lower-cased id, so "Admin " and "admin" share one counter.
  return ToLowerAscii(Trim(user_id));
}

bool StaffSessions::SignInLocked(const std::string& user_id) {
  auto it = failures_.find(AccountKey(user_id));
  // The entry outlives its lock, but blocks only while now is before locked_until.
  return it != failures_.end() && Now() < it->second.locked_until;
}

void StaffSessions::RecordFailure(const std::string& user_id) {
  Failures& entry = failures_[AccountKey(user_id)];
  // On reaching kFailuresBeforeLock the count resets and the lock starts, so after it lapses
  // another full run of failures is needed to lock again.
  if (++entry.count >= kFailuresBeforeLock) {
    entry.count = 0;
    entry.locked_until = Now() + kLockDuration;
  }
}

void StaffSessions::RecordSuccess(const std::string& user_id) {
  // A successful sign-in clears both the count and any lock.
  failures_.erase(AccountKey(user_id));
}

}  // namespace hrp
