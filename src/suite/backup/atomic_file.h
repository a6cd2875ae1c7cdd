// Whole-file writes that never leave a half-written file behind, and whole-file reads, for backup
// copies, restored data files and the pre-restore safety copy.
//
// A write goes to a temporary file in the target's folder, is flushed to disk, and then renamed
// over the target in one step: a reader (or a crash) sees either the old file or the new one.
// Stateless functions; thread-safe (temporary names are unique per thread and attempt).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hrp {

struct FileWriteResult {
  bool ok = false;
  std::string error;  // "Could not create directory: " + folder, when the folder is the problem
};

// Writes `bytes` as the whole content of `path` (made absolute first), creating missing folders.
// A folder that cannot be created is reported in the result; a failure while writing the file
// itself raises std::system_error and leaves the target as it was.
FileWriteResult WriteFileAtomic(const std::string& path, std::string_view bytes);

// The whole content of a regular file; nullopt when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace hrp
