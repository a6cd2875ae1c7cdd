/*
 * Handles the copy files on disk. SortedFiles is the single folder scan: it lists plain files
 * filtered by lower-cased name and sorted ignoring case, and ListBackups, PruneBackups and
 * RemoveAbandonedFiles build on it. BackupCopyName stamps names with zero-padded time fields from
 * year down to second, so name order is also creation order. Listing and pruning rely on that to
 * treat the last names as the newest. The path helpers work on text alone, except SameFolder,
 * which uses the current folder to make paths absolute.
 */
#include "suite/backup/backup_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "format/clock.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

struct FolderFile {
  std::string name;
  std::string lower;
};

// The plain files of `folder` whose lower-cased names pass `keep`, sorted by name ignoring case.
template <typename Keep>
std::vector<FolderFile> SortedFiles(const std::string& folder, Keep keep) {
  std::vector<FolderFile> files;
  std::error_code ec;
  // A missing folder, a scan error part way through, and an entry whose type cannot be read all
  // just shorten the list; no error is reported.
  if (!fs::is_directory(folder, ec)) return files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    FolderFile file{it->path().filename().string(), ""};
    file.lower = ToLowerAscii(file.name);
    if (keep(file.lower)) files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
    // Names that are equal apart from case are ordered by their exact bytes, so the order never
    // depends on the scan.
    return a.lower != b.lower ? a.lower < b.lower : a.name < b.name;
  });
  return files;
}

std::string ModifiedAt(const std::string& path) {
  struct stat info {};
  // A file that cannot be read gets an empty timestamp instead of failing the listing.
  if (::stat(path.c_str(), &info) != 0) return "";
  return FormatLocalTimestamp(info.st_mtime);
}

std::string Normalised(const std::string& folder) {
  std::error_code ec;
  // lexically_normal folds "." and ".." without resolving links, so a link and its target still
  // compare as different folders.
  fs::path full = fs::absolute(fs::path(folder), ec).lexically_normal();
  std::string text = full.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string BackupCopyName(const std::string& slug, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // Fields are zero-padded, so slug "pay" gives "pay_", then 8 date digits, "_", 6 time digits and
  // ".qlvbkp".
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return slug + "_" + stamp + kBackupExtension;
}

bool EndsWithIgnoreCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  // Only the tail is lower-cased, so `suffix` must already be lower case to match at all.
  return ToLowerAscii(name.substr(name.size() - suffix.size())) == suffix;
}

void ListBackups(const std::string& folder, const std::string& location, const std::string& slug,
                 Json& entries) {
  std::vector<FolderFile> files = SortedFiles(
      folder, [](const std::string& lower) { return EndsWithIgnoreCase(lower, kBackupExtension); });
  const std::string prefix = ToLowerAscii(slug) + "_";
  // Reverse name order, which is newest first for copies named by BackupCopyName.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    std::string full_path = JoinPath(folder, it->name);
    std::error_code ec;
    auto size = fs::file_size(full_path, ec);
    Json entry = Json::object();
    entry["fileName"] = it->name;
    entry["fullPath"] = full_path;
    entry["location"] = location;
    entry["matchesApp"] = StartsWith(it->lower, prefix);
    entry["modifiedAt"] = ModifiedAt(full_path);
    // A size that cannot be read is reported as 0.
    entry["sizeBytes"] = ec ? 0 : static_cast<int64_t>(size);
    entries.push_back(std::move(entry));
  }
}

void RemoveAbandonedFiles(const std::string& folder, std::string_view prefix,
                          std::string_view marker, std::chrono::seconds min_age) {
  const std::string lower_prefix = ToLowerAscii(prefix);
  const std::string lower_marker = ToLowerAscii(marker);
  std::vector<FolderFile> candidates = SortedFiles(folder, [&](const std::string& lower) {
    // The marker is searched for only after the prefix, so a marker that overlaps the prefix does
    // not count.
    return StartsWith(lower, lower_prefix) &&
           lower.find(lower_marker, lower_prefix.size()) != std::string::npos;
  });
  // Age is measured on the file system's own clock. A file whose write time cannot be read is
  // kept.
  const auto cutoff = fs::file_time_type::clock::now() - min_age;
  for (const FolderFile& file : candidates) {
    std::error_code ec;
    const fs::path path = fs::path(folder) / file.name;
    const auto written = fs::last_write_time(path, ec);
    if (!ec && written < cutoff) fs::remove(path, ec);
  }
}

void PruneBackups(const std::string& folder, const std::string& slug, int64_t keep_count) {
  const std::string prefix = ToLowerAscii(slug) + "_";
  // WriteFileAtomic's temporary name: the copy's own name + ".tmp_" + a tick.
  RemoveAbandonedFiles(folder, prefix, std::string(kBackupExtension) + ".tmp_");
  // The leftover cleanup above runs even when pruning is off.
  if (keep_count <= 1) return;
  std::vector<FolderFile> copies = SortedFiles(folder, [&](const std::string& lower) {
    return StartsWith(lower, prefix) && EndsWithIgnoreCase(lower, kBackupExtension);
  });
  // Deletes the first size minus keep_count entries, oldest first: with 5 copies and keep_count 3,
  // entries 0 and 1 are removed.
  for (size_t i = 0; i + static_cast<size_t>(keep_count) < copies.size(); ++i) {
    std::error_code ec;
    fs::remove(JoinPath(folder, copies[i].name), ec);
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool SameFolder(const std::string& a, const std::string& b) {
  return Normalised(a) == Normalised(b);
}

std::string FilePart(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

}  // namespace hrp
