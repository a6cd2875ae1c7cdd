// The encrypted container of a backup copy (".qlvbkp"): the one text format in which copies are
// kept on disk, in drive folders and in the cloud vault, and which must open on any installation.
//
//   "QLVBKP1|" salt-hex "|" nonce-hex "|" tag-hex "|" Base64(ciphertext)
//
// The key comes from the backup password and a random salt (4097 SHA-256 rounds); the cipher is
// SHA-256 in counter mode under a random nonce; the tag is HMAC-SHA256 over the magic, salt, nonce
// and ciphertext. The labels, rounds and field order are fixed forever: changing any of them
// would make every existing copy unreadable.
//
// Stateless functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace hrp {

inline constexpr char kBackupContainerMagic[] = "QLVBKP1|";
inline constexpr size_t kBackupSaltBytes = 16;
inline constexpr size_t kBackupNonceBytes = 16;

// OpenBackup's refusals, in the order the checks run.
inline constexpr char kBackupNotACopy[] = "This file is not a valid Quelvo backup copy.";
inline constexpr char kBackupIncomplete[] = "This backup file appears incomplete.";
inline constexpr char kBackupDamaged[] = "This backup file appears damaged or incomplete.";
inline constexpr char kBackupWrongPassword[] = "Incorrect backup password or damaged backup file.";

struct OpenedBackup {
  bool ok = false;
  std::string archive;  // the archive text; empty on failure
  std::string error;    // one of the four refusals above; empty on success
};

// Seals an archive text with a password, under a fresh random salt and nonce.
std::string SealBackup(std::string_view archive_text, std::string_view password);

// The same with the salt and nonce given (16 bytes each), so a test can pin the exact container.
// Raises std::invalid_argument for other sizes. Never reuse a salt and nonce for real copies.
std::string SealBackupWith(std::string_view archive_text, std::string_view password,
                           std::string_view salt, std::string_view nonce);

// Opens a container: trims it, checks its form, derives the keys, checks the tag in constant time
// and decrypts. Malformed input never raises; a wrong password and a changed byte give the same
// refusal, so a caller cannot tell which was wrong.
OpenedBackup OpenBackup(std::string_view container, std::string_view password);

// `count` bytes from the operating system's cryptographic generator. Raises std::runtime_error
// if the generator fails, rather than ever handing out weak salt or nonce.
std::string BackupRandomBytes(size_t count);

}  // namespace hrp
