/*
 * Data files are read whole, screened for nesting depth by JsonNestingWithin and only then parsed,
 * then rejected unless the value is the expected object or array. Writing serialises through
 * DumpJson into a freshly named temporary file beside the target, syncs it, renames it over the
 * target and syncs the folder. ProtectSecretMembers and UnprotectSecretMembers rewrite named
 * members in place through SecretsAtRest, so a caller seals a value just before WriteJsonFile and
 * opens it just after ReadJsonFile.
 */
#include "suite/core/data_files.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// A single write may store fewer bytes than asked, so this loops until all are written; an
// interrupted call is retried, and a zero return counts as failure so the loop cannot spin
// forever.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The random suffix keeps the name unique, and the O_EXCL open refuses a name that already exists;
// when RAND_bytes fails, the bytes are taken from the process id instead.
std::string TempName(const std::string& path) {
  unsigned char salt[6];
  if (RAND_bytes(salt, sizeof salt) != 1) {
    for (size_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<unsigned char>(getpid() >> i);
  }
  return path + ".tmp-" + HexUpper(salt, sizeof salt);
}

// Only the file name, not the whole path, goes into the message; a null pointer means the caller
// wants no text.
void SetError(std::string* error, const std::string& path) {
  if (error)
    *error = "Could not save " + std::filesystem::path(path).filename().string() +
             ". Please check that the disk has free space and the data folder can be written.";
}

}  // namespace

std::string DumpJson(const Json& value, int indent) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, and ensure_ascii false
  // writes other characters as UTF-8; an indent of -1 gives compact text.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool JsonNestingWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skipping the escaped character keeps \" from ending the string, so in ["a\"[["] the
        // brackets stay inside it and the depth reaches only 1.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The check fires on the opener that goes past the limit: with max_depth 128, the 129th
      // unclosed bracket returns false.
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closer at depth 0 is ignored, so "]][[" still counts depth 2 rather than letting stray
      // closers pay for later openers.
      --depth;
    }
  }
  return true;
}

std::optional<Json> ParseJson(const std::string& text) {
  // The depth check runs first, so an over-deep body is refused before the parser builds any tree.
  if (!JsonNestingWithin(text)) return std::nullopt;
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> ReadJsonFile(const std::string& path, JsonKind kind) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::optional<Json> value = ParseJson(text.str());
  if (!value) return std::nullopt;
  // A file holding an array when an object is expected is treated exactly like a missing file.
  bool right_kind = kind == JsonKind::kObject ? value->is_object() : value->is_array();
  if (!right_kind) return std::nullopt;
  return value;
}

bool WriteJsonFile(const std::string& path, const Json& value, std::string* error) {
  std::filesystem::path target(path);
  std::error_code ec;
  // A failure here is not checked; it surfaces as a failed open below.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::string text = DumpJson(value, 2);
  std::string temp = TempName(path);
  // Mode 0600 leaves the temporary file, and the file renamed from it, readable by the owner only.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetError(error, path);
    return false;
  }
  bool written = WriteAll(fd, text) && fsync(fd) == 0;
  // The descriptor is closed even after a failed write, and a failing close also counts as a
  // failed write.
  written = close(fd) == 0 && written;
  // The temporary name is the target path plus a suffix, so both sit in the same folder and the
  // rename replaces the old file in one step.
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    SetError(error, path);
    return false;
  }
  // The rename itself must reach the disk too, or a power cut could bring the old file back.
  std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool ProtectSecretMembers(Json& object, const std::vector<SecretMember>& members,
                          const platform::SecretsAtRest& secrets, std::string* error) {
  // Anything other than an object has no members to seal, so it passes as success.
  if (!object.is_object()) return true;
  for (const SecretMember& member : members) {
    auto it = object.find(member.name);
    if (it == object.end()) continue;
    std::string plain;
    if (it->is_string()) {
      plain = it->get<std::string>();
    } else if (member.is_object && it->is_object()) {
      // An object member is sealed as its compact JSON text, which UnprotectSecretMembers parses
      // back into an object.
      plain = DumpJson(*it);
    } else {
      continue;
    }
    // Skipping values that are already protected keeps a value from being sealed twice.
    if (plain.empty() || platform::SecretsAtRest::IsProtected(plain)) continue;
    platform::SecretResult sealed = secrets.Protect(plain);
    if (!sealed.ok) {
      if (error) *error = sealed.error;
      return false;
    }
    *it = sealed.value;
  }
  return true;
}

void UnprotectSecretMembers(Json& object, const std::vector<SecretMember>& members,
                            const platform::SecretsAtRest& secrets) {
  if (!object.is_object()) return;
  for (const SecretMember& member : members) {
    auto it = object.find(member.name);
    if (it == object.end() || !it->is_string()) continue;
    std::string stored = it->get<std::string>();
    if (!platform::SecretsAtRest::IsProtected(stored)) continue;
    platform::SecretResult opened = secrets.Unprotect(stored);
    if (!member.is_object) {
      *it = opened.ok ? opened.value : std::string();
      continue;
    }
    // A member that cannot be opened, or whose text is not a JSON object, becomes an empty object.
    std::optional<Json> parsed = opened.ok ? ParseJson(opened.value) : std::nullopt;
    *it = parsed && parsed->is_object() ? *parsed : Json::object();
  }
}

}  // namespace hrp
