// Consistent copies of the live payroll database and restores into it, while the payroll store
// keeps its own connection open. Both work on a second, short-lived SQLite connection: the
// snapshot through the online backup interface, the restore by attaching the backup copy and
// replacing the rows of each of its tables inside one write transaction.
//
// Stateless functions; callers serialise them (the backup runs hold the suite lock). They wait for
// the store's connection through busy time-outs (4 s reading, 5 s writing) instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hrp {

inline constexpr char kRestoreCopyIncomplete[] = "Backup copy appears incomplete.";
inline constexpr char kRestoreCopyUnreadable[] = "Backup copy could not be opened.";
inline constexpr char kRestoreRecordsFailed[] =
    "Could not restore your records from this backup copy; your current records were left "
    "unchanged.";

// The bytes of a consistent copy of the database at `database_path`, made through a snapshot
// file in `temp_folder` that is always removed. When the online copy cannot be made, the file's
// own bytes are used, but only when no write-ahead log holds changes the file does not have yet.
// nullopt when the database file does not exist or nothing could be read. Working files of
// earlier snapshots and restores that a killed engine left in `temp_folder` are removed once
// abandoned (see RemoveAbandonedFiles).
std::optional<std::string> SnapshotDatabase(const std::string& database_path,
                                            const std::string& temp_folder);

struct RestoreResult {
  bool ok = false;
  std::string error;
};

// Puts the rows of every table in `backup_bytes` (a whole SQLite database file) into the live
// database at `live_path`, in one transaction; tables the backup lacks keep their rows. A copy of
// the live database from just before is kept as live_path + ".pre_restore.bak". If the table
// copy fails, nothing changes and kRestoreRecordsFailed is returned; the live file is never
// overwritten while it exists. A live database that does not exist yet is written as the backup
// bytes. Temporary files go to `temp_folder` and are removed; abandoned ones of cut runs there,
// and a safety copy cut off mid-write, are removed too.
RestoreResult RestoreDatabase(const std::string& live_path, const std::string& temp_folder,
                              std::string_view backup_bytes);

}  // namespace hrp
