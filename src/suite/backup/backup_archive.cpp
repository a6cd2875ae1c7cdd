/*
 * Seals an archive text into the backup container and opens it again. DeriveKeys turns the
 * password and salt into an encryption key and an authentication key. ApplyKeystream XORs the text
 * with SHA-256 blocks of key, nonce and counter. TagHex computes HMAC-SHA256 over the magic, salt,
 * nonce and ciphertext. Sealing encrypts and then tags; opening parses the four fields, recomputes
 * the tag and compares it before anything is decrypted. Each Sha256 owns its own OpenSSL context,
 * so calls share no state.
 */
#include "suite/backup/backup_archive.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "suite/backup/backup_encoding.h"

namespace hrp {
namespace {

// Both labels are 11 characters ending in "|"; they are part of the format.
constexpr std::string_view kEncryptionLabel = "QLVBKP-ENC|";
constexpr std::string_view kAuthenticationLabel = "QLVBKP-MAC|";
// One first hash with the label, then 4096 chained rounds.
constexpr int kKeyRounds = 4096;  // after the first hash: 4097 computations in all
constexpr size_t kDigestBytes = 32;
// A 32-byte digest written as hex takes 64 digits.
constexpr size_t kTagHexDigits = 64;

using Digest = std::array<unsigned char, kDigestBytes>;

// One SHA-256 over several pieces, with a context reused across calls.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::runtime_error("SHA-256 is not available");
  }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // The context is set up again on every call, so one object serves many digests. The pieces hash
  // as if joined: Of({"ab", "c"}) equals the hash of "abc".
  Digest Of(std::initializer_list<std::string_view> pieces) {
    Digest digest{};
    unsigned int length = 0;
    bool ok = EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
    for (std::string_view piece : pieces) {
      ok = ok && EVP_DigestUpdate(context_, piece.data(), piece.size()) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1;
    if (!ok || length != kDigestBytes) throw std::runtime_error("SHA-256 failed");
    return digest;
  }

 private:
  EVP_MD_CTX* context_;
};

// The raw 32 digest bytes, not hex, are what feed the next hash.
std::string_view View(const Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

struct Keys {
  Digest encryption{};
  Digest authentication{};
};

// Here e0 = H(encryption label, password, salt) and e_i = H(e_(i-1), password, salt) for i from 1
// to 4096. The authentication key is H(MAC label, final e, salt). Changing any input or the order
// makes existing copies unreadable.
Keys DeriveKeys(std::string_view password, std::string_view salt) {
  Sha256 sha;
  Keys keys;
  keys.encryption = sha.Of({kEncryptionLabel, password, salt});
  for (int i = 1; i <= kKeyRounds; ++i) {
    keys.encryption = sha.Of({View(keys.encryption), password, salt});
  }
  keys.authentication = sha.Of({kAuthenticationLabel, View(keys.encryption), salt});
  return keys;
}

// Counter-mode keystream XOR: the same call encrypts and decrypts.
std::string ApplyKeystream(std::string_view data, const Digest& key, std::string_view nonce) {
  Sha256 sha;
  std::string out(data);
  // Each 32-byte block n of the text is XORed with H(key, nonce, n), with n as 8 big-endian bytes.
  // A 70-byte text uses counters 0, 1 and 2, and only 6 bytes of the last block.
  for (size_t offset = 0, counter = 0; offset < out.size(); offset += kDigestBytes, ++counter) {
    char block_counter[8];
    for (int i = 0; i < 8; ++i) {
      block_counter[i] = static_cast<char>((static_cast<uint64_t>(counter) >> (56 - 8 * i)) & 0xff);
    }
    Digest stream = sha.Of({View(key), nonce, std::string_view(block_counter, 8)});
    // The offset check stops at the end of a short final block.
    for (size_t j = 0; j < kDigestBytes && offset + j < out.size(); ++j) {
      out[offset + j] = static_cast<char>(out[offset + j] ^ stream[j]);
    }
  }
  return out;
}

// The tag covers the 8-byte magic and the raw salt, nonce and ciphertext bytes, not their hex or
// Base64 forms, so the reserve counts 8 for the magic.
std::string TagHex(const Digest& key, std::string_view salt, std::string_view nonce,
                   std::string_view ciphertext) {
  std::string message;
  message.reserve(8 + salt.size() + nonce.size() + ciphertext.size());
  message.append(kBackupContainerMagic).append(salt).append(nonce).append(ciphertext);
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), tag, &length) ||
      length != kDigestBytes) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return HexEncode(std::string_view(reinterpret_cast<char*>(tag), length));
}

// Any byte up to space counts as blank, control characters included.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only ASCII letters change; other bytes pass through.
std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

OpenedBackup Refuse(const char* message) {
  OpenedBackup result;
  result.error = message;
  return result;
}

}  // namespace

// RAND_bytes takes an int count, so a request larger than INT_MAX is filled in chunks.
std::string BackupRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    int chunk = static_cast<int>(std::min<size_t>(count - done, INT_MAX));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + done), chunk) != 1) {
      throw std::runtime_error("The system's random generator is not available.");
    }
    done += static_cast<size_t>(chunk);
  }
  return bytes;
}

std::string SealBackupWith(std::string_view archive_text, std::string_view password,
                           std::string_view salt, std::string_view nonce) {
  // Sizes are checked before any hashing, so a wrong salt or nonce never yields a container.
  if (salt.size() != kBackupSaltBytes || nonce.size() != kBackupNonceBytes) {
    throw std::invalid_argument("backup salt and nonce must be 16 bytes each");
  }
  Keys keys = DeriveKeys(password, salt);
  std::string ciphertext = ApplyKeystream(archive_text, keys.encryption, nonce);
  std::string tag = TagHex(keys.authentication, salt, nonce, ciphertext);
  // The tag is already hex; salt and nonce are hex-encoded here and the ciphertext is Base64, each
  // separated by "|".
  return std::string(kBackupContainerMagic) + HexEncode(salt) + "|" + HexEncode(nonce) + "|" + tag +
         "|" + Base64Encode(ciphertext);
}

std::string SealBackup(std::string_view archive_text, std::string_view password) {
  std::string salt = BackupRandomBytes(kBackupSaltBytes);
  std::string nonce = BackupRandomBytes(kBackupNonceBytes);
  return SealBackupWith(archive_text, password, salt, nonce);
}

OpenedBackup OpenBackup(std::string_view container, std::string_view password) {
  std::string_view text = Trim(container);
  // The size excludes the string's terminator: 8 characters.
  constexpr size_t kMagicSize = sizeof(kBackupContainerMagic) - 1;
  if (text.substr(0, kMagicSize) != kBackupContainerMagic) return Refuse(kBackupNotACopy);

  // Only three bars are searched after the magic; everything after the third is taken as the
  // Base64 field.
  size_t bars[3];
  size_t from = kMagicSize;
  for (size_t& bar : bars) {
    bar = text.find('|', from);
    if (bar == std::string_view::npos) return Refuse(kBackupIncomplete);
    from = bar + 1;
  }
  std::string_view salt_hex = text.substr(kMagicSize, bars[0] - kMagicSize);
  std::string_view nonce_hex = text.substr(bars[0] + 1, bars[1] - bars[0] - 1);
  std::string_view tag_hex = text.substr(bars[1] + 1, bars[2] - bars[1] - 1);
  std::string_view base64 = text.substr(bars[2] + 1);

  // Exact lengths are required: 32 hex digits each for salt and nonce, 64 for the tag. Anything
  // else is reported as damaged.
  if (salt_hex.size() != 2 * kBackupSaltBytes || nonce_hex.size() != 2 * kBackupNonceBytes ||
      tag_hex.size() != kTagHexDigits) {
    return Refuse(kBackupDamaged);
  }
  std::optional<std::string> salt = HexDecode(salt_hex);
  std::optional<std::string> nonce = HexDecode(nonce_hex);
  std::optional<std::string> ciphertext = Base64Decode(base64);
  // Hex or Base64 that does not decode is also reported as damaged.
  if (!salt || !nonce || !ciphertext) return Refuse(kBackupDamaged);

  Keys keys = DeriveKeys(password, *salt);
  std::string expected = TagHex(keys.authentication, *salt, *nonce, *ciphertext);
  // Lowercasing accepts a tag written in upper-case hex. A tag with blanks at its ends trims below
  // 64 digits and fails the check below.
  std::string stored = LowerCase(Trim(tag_hex));
  // Every character pair is compared before deciding, so timing tells nothing about the tag.
  if (stored.size() != kTagHexDigits || expected.size() != kTagHexDigits ||
      CRYPTO_memcmp(stored.data(), expected.data(), kTagHexDigits) != 0) {
    // A wrong password and a changed byte both end here with the same message.
    return Refuse(kBackupWrongPassword);
  }
  OpenedBackup result;
  result.ok = true;
  // Decryption runs only after the tag has matched.
  result.archive = ApplyKeystream(*ciphertext, keys.encryption, *nonce);
  return result;
}

}  // namespace hrp
