// Staff credentials: PIN hashes, session tokens, the in-memory session table and the sign-in
// throttle.
//
// PIN hashes are salted PBKDF2-SHA256 with the parameters in the stored text, because a 4 to 8
// digit PIN under a plain digest is recovered from a copied file in a second. Hashes of the
// older unsalted form are still accepted so existing accounts keep working; the caller replaces
// them at the next successful sign-in. Tokens come from the system's random generator.
//
// StaffSessions is not thread-safe: the manager owns one and uses it under the manager lock.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hrp {

inline constexpr int kDefaultPinHashIterations = 600000;

// The stored hash of `pin` for this account: "pbkdf2-sha256$<iterations>$<salt>$<digest>", or ""
// when the PIN is empty after trimming.
std::string HashPin(const std::string& app_slug, const std::string& user_id,
                    const std::string& pin);

struct PinCheck {
  bool matches = false;
  bool needs_upgrade = false;  // matched a hash of the older form
};

// Compares in constant time against a stored hash of either form. An empty stored hash or an
// unrecognised form never matches.
PinCheck VerifyPin(const std::string& app_slug, const std::string& user_id, const std::string& pin,
                   const std::string& stored_hash);

// Test seam: the iteration count of new hashes (verification always reads it from the hash).
void SetPinHashIterationsForTesting(int iterations);

// "QLVSESS-" and 24 upper-case hexadecimal digits drawn from the system's random generator.
std::string NewSessionToken();

class StaffSessions {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kFailuresBeforeLock = 5;
  static constexpr std::chrono::seconds kLockDuration{60};

  // Starts a session for the user and returns its token (never one already in use).
  std::string Create(const std::string& user_id);
  // The user id of a session, or nothing for an unknown token. Tokens compare exactly.
  std::optional<std::string> UserOf(const std::string& token) const;
  // Ends a session; false when there was none.
  bool Remove(const std::string& token);
  size_t size() const { return sessions_.size(); }

  // True while the account is refused after too many wrong PINs in a row.
  bool SignInLocked(const std::string& user_id);
  // Counts a wrong PIN; the fifth in a row locks the account for kLockDuration.
  void RecordFailure(const std::string& user_id);
  // A correct PIN clears the count.
  void RecordSuccess(const std::string& user_id);

  void SetClockForTesting(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

 private:
  struct Failures {
    int count = 0;
    Clock::time_point locked_until{};
  };
  Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }
  static std::string AccountKey(const std::string& user_id);

  std::vector<std::pair<std::string, std::string>> sessions_;  // token, user id; oldest first
  std::map<std::string, Failures> failures_;
  std::function<Clock::time_point()> clock_;
};

}  // namespace hrp
