/*
 * Replaces a file's whole content in steps. A temporary file is created with a unique name beside
 * the target; all bytes are written and flushed to disk; the file is closed and renamed over the
 * target; then the folder itself is flushed. FileDescriptor closes the temporary on every exit.
 * Any failure after it is created removes it before the exception goes on. A folder that cannot be
 * made comes back in FileWriteResult, while failures on the file throw std::system_error built
 * from errno. ReadFileBytes returns a regular file's bytes, or nothing.
 */
#include "suite/backup/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace hrp {
namespace {

namespace fs = std::filesystem;

// Must be called straight after the failing call, while errno still holds its code.
[[noreturn]] void RaiseErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A descriptor closed on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the last buffered write reached the file.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Creates the temporary file beside the target with a name no one else holds.
int CreateTemporary(const std::string& target, std::string& temporary) {
  // Names are the target plus ".tmp_" plus a millisecond tick, then "_1", "_2" and so on, e.g.
  // "pay.db.tmp_5120" then "pay.db.tmp_5120_1".
  auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target + ".tmp_" + std::to_string(tick);
    if (attempt > 0) temporary += "_" + std::to_string(attempt);
    // O_EXCL makes the open fail when the name already exists, so an existing file is never
    // reused; the mode is owner-only 0600.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a name clash tries again; any other error returns -1 with errno left for the caller.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 100 names are taken, errno is set so the caller's message reports the clash.
  errno = EEXIST;
  return -1;
}

void WriteAll(int fd, std::string_view bytes, const std::string& temporary) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write is retried; a partial write drops the bytes already written and loops
      // over the rest.
      if (errno == EINTR) continue;
      RaiseErrno("Could not write " + temporary);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// Makes the rename itself durable; a folder that refuses fsync is not worth failing the write.
void SyncFolder(const fs::path& folder) {
  // Flushing the folder is best effort: an open failure returns quietly and the fsync result is
  // ignored.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileWriteResult WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  // If making the path absolute fails, ec is set and the write is refused as a folder problem.
  fs::path full = fs::absolute(fs::path(path), ec).lexically_normal();
  fs::path folder = full.parent_path();
  FileWriteResult result;
  bool folder_ready = !ec;
  if (folder_ready) {
    fs::create_directories(folder, ec);
    folder_ready = !ec && fs::is_directory(folder, ec);
  }
  if (!folder_ready) {
    result.error = "Could not create directory: " + folder.string();
    return result;
  }

  std::string temporary;
  // The temporary goes in the target's own folder, so the rename stays on one file system.
  FileDescriptor file(CreateTemporary(full.string(), temporary));
  if (file.get() < 0) RaiseErrno("Could not create " + temporary);
  try {
    WriteAll(file.get(), bytes, temporary);
    // The data is flushed before the rename, so the renamed file never names content still held
    // only in memory.
    if (::fsync(file.get()) != 0) RaiseErrno("Could not flush " + temporary);
    if (!file.Close()) RaiseErrno("Could not write " + temporary);
    if (::rename(temporary.c_str(), full.c_str()) != 0) RaiseErrno("Could not replace " + path);
  } catch (...) {
    ::unlink(temporary.c_str());
    // The temporary has been removed; the original exception goes on to the caller unchanged.
    throw;
  }
  // Runs only after a successful rename, to make the new directory entry durable.
  SyncFolder(folder);
  result.ok = true;
  return result;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  // Using the error_code form, a missing path or a directory gives nullopt instead of throwing.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // A read error during the copy makes the result nullopt rather than a partial content.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace hrp
