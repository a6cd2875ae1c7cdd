/*
 * Keeps a per-user 32-byte key file under the configuration home and seals values with
 * AES-256-GCM. Protect and Unprotect each load the key through LoadKey, which checks that the
 * folder and file belong to this user with no group or other permissions; only Protect may create
 * them, through MakePrivateFolders and CreateKeyFile. A sealed value is kProtectedPrefix followed
 * by Base64 of nonce, ciphertext and tag. The key is read fresh on each call and wiped by
 * KeyHolder when the call returns.
 */
#include "platform/secrets_at_rest.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

namespace hrp::platform {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr const char* kKeyFileName = "secrets.key";

using Key = std::array<unsigned char, kKeyBytes>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

SecretResult Fail(std::string error) {
  SecretResult out;
  out.error = std::move(error);
  return out;
}

SecretResult Ok(std::string value) {
  SecretResult out;
  out.ok = true;
  out.value = std::move(value);
  return out;
}

// Falls back from XDG_CONFIG_HOME to HOME to the password entry of the effective user; an empty
// result makes LoadKey report that no configuration folder exists.
std::string ConfigHome() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  passwd pw{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && pw.pw_dir)
    return std::string(pw.pw_dir) + "/.config";
  return "";
}

// Creates each missing folder of `path` private to this user.
bool MakePrivateFolders(const std::string& path) {
  // Tries mkdir at each "/" after the first byte and at the end, so "/home/u/.config/app" creates
  // "/home", "/home/u", "/home/u/.config", then "/home/u/.config/app"; existing folders (EEXIST)
  // are accepted with their mode unchanged.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool IsPrivateTo(const struct stat& st) {
  // The owner must be the effective user, and every group and other permission bit must be clear.
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool ReadExactly(int fd, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string HexOf(const unsigned char* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// Writes a fresh key under a private temporary name (O_EXCL, 0600) and links it into place, so
// a reader never sees a half-written key and two processes racing agree on one key.
bool CreateKeyFile(const std::string& folder, const std::string& path) {
  KeyHolder fresh;
  unsigned char salt[8];
  if (RAND_bytes(fresh.key.data(), kKeyBytes) != 1 || RAND_bytes(salt, sizeof salt) != 1)
    return false;
  // The 8 random salt bytes become 16 hex digits, giving a temporary name ".secrets.key.<hex>"
  // that O_EXCL keeps from being reused.
  std::string temp = folder + "/." + kKeyFileName + "." + HexOf(salt, sizeof salt);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = WriteExactly(fd, fresh.key.data(), kKeyBytes) && fsync(fd) == 0;
  close(fd);
  // link never replaces an existing name: EEXIST means another process placed its key first, and
  // that key is the one read afterwards; the temporary name is removed either way.
  bool linked = written && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  unlink(temp.c_str());
  if (linked) {
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return linked;
}

// Reads the key, creating it first when `create` is set. Refuses a folder or file that other
// users could read or replace.
std::optional<std::string> LoadKey(const std::string& folder_name, bool create, Key& key) {
  std::string home = ConfigHome();
  if (home.empty()) return "No configuration folder could be found for this user account.";
  std::string folder = home + "/" + folder_name;
  std::string path = folder + "/" + kKeyFileName;
  if (create && !MakePrivateFolders(folder))
    return "The secrets key folder " + folder + " could not be created.";
  struct stat st {};
  // lstat does not follow a symbolic link, so a linked folder fails the S_ISDIR check below.
  if (lstat(folder.c_str(), &st) != 0) return "No secrets key exists for this user account yet.";
  if (!S_ISDIR(st.st_mode) || !IsPrivateTo(st))
    return "The secrets key folder " + folder +
           " must be a folder private to this user (mode 0700); the key was not used.";
  // O_NOFOLLOW makes a symbolic link at the key's path fail to open, which gives the "could not be
  // opened" sentence.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (!CreateKeyFile(folder, path)) return "The secrets key " + path + " could not be created.";
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) return "No secrets key exists for this user account yet.";
    return "The secrets key " + path + " could not be opened.";
  }
  // The checks run on the opened descriptor, so they apply to the very file that is then read.
  bool usable = fstat(fd, &st) == 0;
  std::optional<std::string> error;
  if (!usable || !S_ISREG(st.st_mode) || !IsPrivateTo(st)) {
    error = "The secrets key " + path +
            " must be a file private to this user (mode 0600); the key was not used.";
  } else if (st.st_size != static_cast<off_t>(kKeyBytes) ||
             !ReadExactly(fd, key.data(), kKeyBytes)) {
    // A key file of any size other than exactly 32 bytes, or a short read, is reported as damaged.
    error = "The secrets key " + path + " is damaged; the key was not used.";
  }
  close(fd);
  return error;
}

std::string Base64Encode(const std::string& bytes) {
  // Four characters per started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes; 33 bytes give a 45-byte buffer, cut back to 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  // EVP_DecodeBlock counts the zero bytes that padding stands for, so they are taken off: 48
  // characters ending "==" decode to 36 bytes and keep 34.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace

SecretsAtRest::SecretsAtRest(std::string folder) : folder_(std::move(folder)) {}

bool SecretsAtRest::IsProtected(std::string_view stored) {
  // substr of a shorter view yields the whole view, so text shorter than the prefix compares
  // unequal.
  return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

std::string SecretsAtRest::KeyPath() const {
  return ConfigHome() + "/" + folder_ + "/" + kKeyFileName;
}

SecretResult SecretsAtRest::Protect(std::string_view plain) const {
  if (IsProtected(plain)) return Ok(std::string(plain));
  KeyHolder holder;
  // Loading with create set makes the folder and key on first use; any error sentence from LoadKey
  // goes to the caller as it is.
  if (auto error = LoadKey(folder_, /*create=*/true, holder.key)) return Fail(*error);

  unsigned char nonce[kNonceBytes];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return Fail("No random numbers were available.");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The sealed bytes are 12 nonce bytes, the ciphertext (GCM keeps the plain length) and 16 tag
  // bytes: a 5-byte value gives 33 bytes.
  std::string sealed(reinterpret_cast<char*>(nonce), kNonceBytes);
  sealed.resize(kNonceBytes + plain.size() + kTagBytes);
  auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + kNonceBytes;
  int len = 0, final_len = 0;
  // The first EncryptUpdate, given no output buffer, adds the prefix as authenticated data, so a
  // stored value whose prefix was altered fails to open; the chain stops at the first step that
  // fails.
  bool done =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, holder.key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kProtectedPrefix.data()),
                        static_cast<int>(kProtectedPrefix.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out + len, &final_len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + plain.size()) == 1;
  if (!done) return Fail("The secret could not be encrypted.");
  return Ok(std::string(kProtectedPrefix) + Base64Encode(sealed));
}

SecretResult SecretsAtRest::Unprotect(std::string_view stored) const {
  if (!IsProtected(stored)) return Ok(std::string(stored));
  const char* kUnreadable = "A stored secret could not be opened with this user's key.";
  std::optional<std::string> sealed = Base64Decode(stored.substr(kProtectedPrefix.size()));
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes) return Fail(kUnreadable);
  KeyHolder holder;
  // The key is loaded without create, so opening never makes a key; a missing one gives LoadKey's
  // "No secrets key exists" sentence.
  if (auto error = LoadKey(folder_, /*create=*/false, holder.key)) return Fail(*error);

  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
  size_t cipher_size = sealed->size() - kNonceBytes - kTagBytes;
  std::string plain(cipher_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  unsigned char tag[kTagBytes];
  // The tag is the last 16 bytes; the nonce, the first 12, goes straight to DecryptInit as
  // `bytes`.
  std::copy(bytes + kNonceBytes + cipher_size, bytes + sealed->size(), tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0, final_len = 0;
  bool done =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, holder.key.data(), bytes) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(kProtectedPrefix.data()),
                        static_cast<int>(kProtectedPrefix.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, bytes + kNonceBytes, static_cast<int>(cipher_size)) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &final_len) == 1;
  // DecryptFinal fails when the tag does not match, as with a wrong key or altered bytes; the
  // partly decrypted text is wiped before returning.
  if (!done) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Fail(kUnreadable);
  }
  return Ok(std::move(plain));
}

}  // namespace hrp::platform
