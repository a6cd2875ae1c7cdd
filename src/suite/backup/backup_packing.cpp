/*
 * Builds the inner archive of a backup copy. It lists the plain files of the data folder and keeps
 * those that PackedKindOf accepts. Databases are read through the caller's snapshot function and
 * JSON stores directly. Each file is stored as a member with its size, SHA-256 and Base64 bytes.
 * IsNeverPackedName is shared with restore, which skips the same names when writing.
 */
#include "suite/backup/backup_packing.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "suite/backup/atomic_file.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_encoding.h"
#include "suite/backup/backup_files.h"
#include "suite/core/data_files.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// The notification list describes this computer's recent events, not the owner's records.
constexpr char kNotificationsFile[] = "quelvo_notifications.json";

}  // namespace

bool IsNeverPackedName(std::string_view name) {
  std::string lower = ToLowerAscii(name);
  for (const char* suffix : {"-wal", "-shm", "-journal", ".bak"}) {
    // Each suffix is lower case to match the lower-cased name; "payroll.db-wal" ends in "-wal" and
    // is skipped.
    if (EndsWithIgnoreCase(lower, suffix)) return true;
  }
  return lower == kBackupConfigFile;
}

PackedKind PackedKindOf(std::string_view name) {
  // The skip tests come first because the backup configuration and the notification list both end
  // in ".json" and would otherwise be packed.
  if (IsNeverPackedName(name) || ToLowerAscii(name) == kNotificationsFile) return PackedKind::kSkip;
  if (EndsWithIgnoreCase(name, ".sqlite3") || EndsWithIgnoreCase(name, ".db"))
    return PackedKind::kSqlite;
  if (EndsWithIgnoreCase(name, ".json")) return PackedKind::kJson;
  return PackedKind::kSkip;
}

TPackedArchive BuildBackupArchive(const TArchiveIdentity& identity, const std::string& data_folder,
                                  const DatabaseSnapshotFn& snapshot) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(data_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) names.push_back(it->path().filename().string());
  }
  // Sorted by byte value, so member order, and with it the archive text, does not depend on the
  // order of the folder scan.
  std::sort(names.begin(), names.end());

  Json archive = Json::object();
  archive["magic"] = kArchiveMagic;
  archive["appSlug"] = identity.app_slug;
  archive["appName"] = identity.app_name;
  archive["version"] = identity.version;
  archive["createdAt"] = identity.created_at;
  archive["machineId"] = identity.machine_id;
  archive["files"] = Json::array();

  TPackedArchive packed;
  for (const std::string& name : names) {
    PackedKind kind = PackedKindOf(name);
    if (kind == PackedKind::kSkip) continue;
    std::string path = JoinPath(data_folder, name);
    std::optional<std::string> bytes =
        kind == PackedKind::kSqlite ? snapshot(path) : ReadFileBytes(path);
    // A file whose bytes cannot be had is left out without an error and is not counted.
    if (!bytes) continue;
    Json file = Json::object();
    file["name"] = name;
    file["kind"] = kind == PackedKind::kSqlite ? "sqlite" : "json";
    file["size"] = static_cast<int64_t>(bytes->size());
    // The digest covers the raw bytes, so a restore can check them after decoding the Base64.
    file["sha256"] = Sha256HexOf(*bytes);
    file["dataBase64"] = Base64Encode(*bytes);
    archive["files"].push_back(std::move(file));
    ++packed.packed_files;
  }
  packed.text = DumpJson(archive);
  return packed;
}

}  // namespace hrp
