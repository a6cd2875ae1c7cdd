// What a backup copy holds: the inner archive (a JSON object listing every record file of the
// data folder with its bytes, size and SHA-256) built from the data folder, and the rules that
// say which files are packed and which are working files never worth keeping.
//
// Stateless; thread-safe. Databases are read through the snapshot function the caller gives, so
// the caller decides how the live store is kept still while it is copied.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hrp {

inline constexpr char kArchiveMagic[] = "QUELVO_BACKUP_ARCHIVE_V1";

enum class PackedKind { kSkip, kSqlite, kJson };

// How a file of the data folder is packed: databases (".sqlite3", ".db") as "sqlite", JSON stores
// as "json"; journals, logs and safety copies ("-wal", "-shm", "-journal", ".bak"), the backup
// configuration and the notification list are skipped, and so is anything else. Letter case does
// not matter.
PackedKind PackedKindOf(std::string_view name);

// The names a run never packs (journals and safety copies, the backup configuration): a restore
// never writes them either, whatever an archive says.
bool IsNeverPackedName(std::string_view name);

struct TArchiveIdentity {
  std::string app_slug;
  std::string app_name;
  std::string version;
  std::string created_at;  // local "yyyy-mm-dd hh:nn:ss"
  std::string machine_id;
};

struct TPackedArchive {
  std::string text;  // the archive's JSON text
  int packed_files = 0;
};

// Gives a consistent copy of the database at a path, or nothing when none could be had.
using DatabaseSnapshotFn = std::function<std::optional<std::string>(const std::string& path)>;

// Packs every file of `data_folder` that PackedKindOf keeps, in name order; files whose bytes
// cannot be had are left out.
TPackedArchive BuildBackupArchive(const TArchiveIdentity& identity, const std::string& data_folder,
                                  const DatabaseSnapshotFn& snapshot);

}  // namespace hrp
