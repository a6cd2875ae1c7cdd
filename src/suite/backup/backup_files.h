// Backup copies as files: how a copy is named, how the copies of a folder are listed and pruned,
// and the path checks that keep names taken from a request or an archive inside their folder.
//
// Stateless functions over the file system; thread-safe (two runs pruning one folder at once at
// worst both try to delete the same oldest copy).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "suite/core/data_files.h"

namespace hrp {

inline constexpr char kBackupExtension[] = ".qlvbkp";

// slug + "_" + local time as "yyyymmdd_hhnnss" + ".qlvbkp". Two runs in one second share a name,
// and the second copy replaces the first.
std::string BackupCopyName(const std::string& slug, std::time_t when);

// Appends one entry per "*.qlvbkp" file of `folder`, newest name first: fileName, fullPath,
// location, matchesApp, modifiedAt, sizeBytes. A missing or unreadable folder adds nothing.
void ListBackups(const std::string& folder, const std::string& location, const std::string& slug,
                 Json& entries);

// Deletes the oldest (by name, ignoring case) of the slug's copies in `folder` until at most
// `keep_count` remain. Copies of other applications are never touched; a keep count of 1 or less
// deletes no copy. Half-written copies of the slug that a cut run left under their temporary
// name are deleted too once abandoned (see RemoveAbandonedFiles).
void PruneBackups(const std::string& folder, const std::string& slug, int64_t keep_count);

// How long a working file may go unwritten before it counts as left behind by a run that was cut
// short (the engine killed, the machine switched off). A run writes its working files in one go
// and is done with them within minutes, so nothing a live run still needs is ever this old.
inline constexpr std::chrono::minutes kAbandonedFileAge{60};

// Deletes the plain files of `folder` whose names start with `prefix` and contain `marker`
// (both compared ignoring case) and that nobody has written for `min_age`. A run that dies
// between creating such a file and removing or renaming it would otherwise leave a whole copy of
// the records behind for good, one per cut run. Failures are ignored: the next run tries again.
void RemoveAbandonedFiles(const std::string& folder, std::string_view prefix,
                          std::string_view marker,
                          std::chrono::seconds min_age = kAbandonedFileAge);

// `folder` + "/" + `name`, without doubling a trailing separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when both name the same folder once made absolute and normalised (a trailing separator
// makes no difference).
bool SameFolder(const std::string& a, const std::string& b);

// The text after the last "/" or "\".
std::string FilePart(std::string_view name);

// A name that can only mean a file directly inside a folder: not empty, not "." or "..", no
// separator and no control character.
bool IsPlainFileName(std::string_view name);

// True when the lower-cased name ends with `suffix` (given in lower case).
bool EndsWithIgnoreCase(std::string_view name, std::string_view suffix);

}  // namespace hrp
