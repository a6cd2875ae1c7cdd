// Secrets at rest: credentials kept in the suite's JSON files are stored encrypted with a key
// that only the signed-in user can read, the Linux stand-in for per-user data protection.
//
// The key is 32 random bytes in $XDG_CONFIG_HOME (or ~/.config) / <folder> / secrets.key; the
// folder must be 0700 and the file 0600, both owned by this user, or the key is refused rather
// than used. It is created on the first Protect. Values are sealed with AES-256-GCM and carry
// kProtectedPrefix, so a reader can tell a protected value from a plain one written by hand or
// by an older version; plain values pass through Unprotect unchanged.
//
// Stateless apart from the key file; thread-safe (the key file is created atomically).
#pragma once

#include <string>
#include <string_view>

namespace hrp::platform {

inline constexpr std::string_view kProtectedPrefix = "QLVSEC1:";

struct SecretResult {
  bool ok = false;
  std::string value;  // the protected or plain text when ok
  std::string error;  // a sentence for the user when not ok
};

class SecretsAtRest {
 public:
  // `folder` is the name of the per-user folder under the configuration home.
  explicit SecretsAtRest(std::string folder);

  // True for a value that carries the protected prefix.
  static bool IsProtected(std::string_view stored);

  // Seals a plain value; creates the key on first use. An already protected value is returned
  // unchanged, so protecting twice never double-wraps.
  SecretResult Protect(std::string_view plain) const;

  // Opens a protected value; a plain value is returned unchanged.
  SecretResult Unprotect(std::string_view stored) const;

  // Where the key lives (resolved from the environment at each call).
  std::string KeyPath() const;

 private:
  std::string folder_;
};

}  // namespace hrp::platform
