#include "suite/backup/database_snapshot.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "suite/backup/atomic_file.h"
#include "suite/backup/backup_files.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

constexpr int kSnapshotBusyMs = 4000;
constexpr int kRestoreBusyMs = 5000;
constexpr size_t kSqliteHeaderBytes = 100;
constexpr std::string_view kSqliteMagic = "SQLite format 3";
constexpr char kSnapshotPrefix[] = "snap_";
constexpr char kRestorePrefix[] = "restore_";
constexpr char kSafetyCopySuffix[] = ".pre_restore.bak";

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens a connection; nullptr on failure (a handle returned with an error is closed here).
Connection Open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return nullptr;
  return db;
}

// Removes a working database file and any journal files SQLite left beside it.
class TemporaryDatabaseFile {
 public:
  explicit TemporaryDatabaseFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryDatabaseFile() {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path_ + suffix, ec);
  }
  TemporaryDatabaseFile(const TemporaryDatabaseFile&) = delete;
  TemporaryDatabaseFile& operator=(const TemporaryDatabaseFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// temp folder + prefix + thread id + "_" + tick + ".sqlite3": concurrent callers never collide.
std::string WorkingFileName(const std::string& temp_folder, const char* prefix) {
  auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
  size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  std::string name =
      std::string(prefix) + std::to_string(thread) + "_" + std::to_string(tick) + ".sqlite3";
  return (fs::path(temp_folder) / name).string();
}

// Working copies (with their journals and temporary names) of runs the engine was killed in, which
// no destructor got to remove: each is a whole copy of the records, so they must not pile up.
void RemoveAbandonedWorkingFiles(const std::string& temp_folder) {
  for (const char* prefix : {kSnapshotPrefix, kRestorePrefix})
    RemoveAbandonedFiles(temp_folder, prefix, ".sqlite3");
}

bool OnlineCopy(const std::string& source_path, const std::string& snapshot_path) {
  Connection source = Open(source_path, SQLITE_OPEN_READONLY);
  if (!source) return false;
  Connection snapshot = Open(snapshot_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!snapshot) return false;
  sqlite3_busy_timeout(source.get(), kSnapshotBusyMs);
  sqlite3_backup* backup = sqlite3_backup_init(snapshot.get(), "main", source.get(), "main");
  if (!backup) return false;
  int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  return rc == SQLITE_DONE;
}

// The raw file holds every committed change only when no write-ahead log has pending frames.
bool RawFileIsComplete(const std::string& database_path) {
  std::error_code ec;
  auto wal_size = fs::file_size(database_path + "-wal", ec);
  return ec || wal_size == 0;
}

// "name" with every inner double quote doubled: a table name can only enter SQL this way.
std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The tables of the attached copy in the order SQLite lists them, and whether it keeps
// AUTOINCREMENT counters. Internal tables other than the counters are never copied.
bool ReadBackupTables(sqlite3* db, std::vector<std::string>& tables, bool& has_sequence) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM bkp_src.sqlite_master WHERE type='table';", -1, &raw,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  PreparedStatement statement(raw);
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(raw, 0);
    std::string name = text ? reinterpret_cast<const char*>(text) : "";
    std::string lower = LowerCase(name);
    if (lower == "sqlite_sequence") {
      has_sequence = true;
    } else if (lower.rfind("sqlite_", 0) != 0) {
      tables.push_back(name);
    }
  }
  return rc == SQLITE_DONE;
}

std::string BuildRestoreScript(const std::vector<std::string>& tables, bool has_sequence) {
  std::string script = "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;";
  for (const std::string& table : tables) {
    std::string quoted = QuoteIdentifier(table);
    script += " DELETE FROM main." + quoted + ";";
    script += " INSERT INTO main." + quoted + " SELECT * FROM bkp_src." + quoted + ";";
  }
  // Counters last, so they are not left behind by the inserts above.
  if (has_sequence) {
    script += " DELETE FROM main.sqlite_sequence;";
    script += " INSERT INTO main.sqlite_sequence SELECT * FROM bkp_src.sqlite_sequence;";
  }
  script += " COMMIT; PRAGMA foreign_keys=ON;";
  return script;
}

// Copies the tables of the file at restore_path into the live database. False leaves the live
// database as it was: the script runs in one transaction that is rolled back on any failure.
bool CopyTablesInto(const std::string& live_path, const std::string& restore_path) {
  Connection db = Open(live_path, SQLITE_OPEN_READWRITE);
  if (!db) return false;
  sqlite3_busy_timeout(db.get(), kRestoreBusyMs);
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "ATTACH DATABASE :path AS bkp_src;", -1, &raw, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(raw);
      return false;
    }
    PreparedStatement attach(raw);
    sqlite3_bind_text(raw, sqlite3_bind_parameter_index(raw, ":path"), restore_path.c_str(), -1,
                      SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_DONE) return false;
  }
  std::vector<std::string> tables;
  bool has_sequence = false;
  bool copied = ReadBackupTables(db.get(), tables, has_sequence) &&
                sqlite3_exec(db.get(), BuildRestoreScript(tables, has_sequence).c_str(), nullptr,
                             nullptr, nullptr) == SQLITE_OK;
  if (!copied && !sqlite3_get_autocommit(db.get())) {
    sqlite3_exec(db.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db.get(), "PRAGMA foreign_keys=ON; DETACH DATABASE bkp_src;", nullptr, nullptr,
               nullptr);
  return copied;
}

}  // namespace

std::optional<std::string> SnapshotDatabase(const std::string& database_path,
                                            const std::string& temp_folder) {
  std::error_code ec;
  if (!fs::is_regular_file(database_path, ec)) return std::nullopt;
  fs::create_directories(temp_folder, ec);
  RemoveAbandonedWorkingFiles(temp_folder);
  TemporaryDatabaseFile snapshot(WorkingFileName(temp_folder, kSnapshotPrefix));
  if (OnlineCopy(database_path, snapshot.path())) {
    if (std::optional<std::string> bytes = ReadFileBytes(snapshot.path())) return bytes;
  }
  // Reading the file itself would miss (or tear) changes still in the write-ahead log.
  if (!RawFileIsComplete(database_path)) return std::nullopt;
  return ReadFileBytes(database_path);
}

RestoreResult RestoreDatabase(const std::string& live_path, const std::string& temp_folder,
                              std::string_view backup_bytes) {
  RestoreResult result;
  if (backup_bytes.size() < kSqliteHeaderBytes) {
    result.error = kRestoreCopyIncomplete;
    return result;
  }
  if (backup_bytes.substr(0, kSqliteMagic.size()) != kSqliteMagic) {
    result.error = kRestoreCopyUnreadable;
    return result;
  }

  std::error_code ec;
  if (!fs::exists(live_path, ec)) {
    // Nothing is open on a database that does not exist yet, so the copy can simply become it.
    FileWriteResult written = WriteFileAtomic(live_path, backup_bytes);
    result.ok = written.ok;
    result.error = written.error;
    return result;
  }

  // A safety copy cut off mid-write is left under its temporary name beside the live file.
  const fs::path live(live_path);
  RemoveAbandonedFiles(live.parent_path().string(), live.filename().string() + kSafetyCopySuffix,
                       ".tmp_");
  // The safety copy is a courtesy: failing to make it does not stop the restore.
  try {
    if (std::optional<std::string> before = SnapshotDatabase(live_path, temp_folder)) {
      WriteFileAtomic(live_path + kSafetyCopySuffix, *before);
    }
  } catch (const std::exception&) {
  }

  RemoveAbandonedWorkingFiles(temp_folder);
  TemporaryDatabaseFile restore_file(WorkingFileName(temp_folder, kRestorePrefix));
  FileWriteResult staged = WriteFileAtomic(restore_file.path(), backup_bytes);
  if (!staged.ok) {
    result.error = staged.error;
    return result;
  }
  // Writing the copy over the live file instead would corrupt the database the store still has
  // open; a failed copy is reported and the live records stay as they were.
  if (!CopyTablesInto(live_path, restore_file.path())) {
    result.error = kRestoreRecordsFailed;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace hrp
