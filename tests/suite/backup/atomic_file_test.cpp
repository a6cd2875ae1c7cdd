// Whole-file writes and reads used for backup copies and restored data files.
#include "suite/backup/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "test_support.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// Counts every entry directly inside a folder, files and subfolders alike, so a test can prove
// that nothing but the target was left beside it.
size_t EntryCount(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(WriteFileAtomicTest, WritesExactBytesCreatingMissingFolders) {
  hrp::testing::TempDir dir;
  std::string path = dir / "backups/2025/copy.qlvbkp";
  // The bytes hold a CR LF pair, a NUL and a 0xff byte, so any text-mode translation or a write
  // that stops at NUL would change what is read back. The NUL is appended as a char so the literal
  // is not cut short.
  std::string bytes = std::string("line\r\n") + '\0' + "\xff end";

  FileWriteResult result = WriteFileAtomic(path, bytes);

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(hrp::testing::ReadFile(path), bytes);
  // One entry means the temporary the write used beside the target is gone once the call returns.
  EXPECT_EQ(EntryCount(dir / "backups/2025"), 1u) << "no temporary file is left";
}

TEST(WriteFileAtomicTest, ReplacesAnExistingFileWhole) {
  hrp::testing::TempDir dir;
  std::string path = dir / "data.json";
  hrp::testing::WriteFile(path, std::string(10'000, 'x'));

  ASSERT_TRUE(WriteFileAtomic(path, "{}").ok);

  EXPECT_EQ(hrp::testing::ReadFile(path), "{}");
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

// The path goes through a folder "sub" that does not exist. The old folder is put back before any
// check, because the current folder is process-wide and the temporary one is deleted when dir goes
// out of scope.
TEST(WriteFileAtomicTest, RelativePathIsTakenFromTheCurrentFolder) {
  hrp::testing::TempDir dir;
  std::string previous = fs::current_path();
  fs::current_path(dir.path());
  FileWriteResult result = WriteFileAtomic("sub/../rel.bin", "abc");
  fs::current_path(previous);

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(hrp::testing::ReadFile(dir / "rel.bin"), "abc");
}

TEST(WriteFileAtomicTest, FolderThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  hrp::testing::TempDir dir;
  hrp::testing::WriteFile(dir / "blocker", "a file where a folder should be");

  // The file "blocker" stands where a folder is needed. The error names the first folder that
  // could not be made, and the file is left untouched.
  FileWriteResult result = WriteFileAtomic(dir / "blocker/inner/copy.qlvbkp", "bytes");

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Could not create directory: " + (dir / "blocker/inner"));
  EXPECT_EQ(hrp::testing::ReadFile(dir / "blocker"), "a file where a folder should be");
}

TEST(WriteFileAtomicTest, FailureToPlaceTheFileRaisesAndLeavesNoTemporary) {
  hrp::testing::TempDir dir;
  fs::create_directories(dir / "target_is_a_folder/child");

  // The target is a folder that is not empty, so placing the file fails. This failure is raised as
  // std::system_error rather than returned in the result.
  EXPECT_THROW(WriteFileAtomic(dir / "target_is_a_folder", "bytes"), std::system_error);

  EXPECT_TRUE(fs::is_directory(dir / "target_is_a_folder/child"));
  // The one entry left is the folder itself, with no temporary beside it.
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(ReadFileBytesTest, ReadsWholeFilesAndReportsMissingOnes) {
  hrp::testing::TempDir dir;
  hrp::testing::WriteFile(dir / "empty", "");
  hrp::testing::WriteFile(dir / "data", std::string("a\0b", 3));

  EXPECT_EQ(ReadFileBytes(dir / "data"), std::string("a\0b", 3));
  EXPECT_EQ(ReadFileBytes(dir / "empty"), "");
  // An empty file gives an empty string with a value. A missing path gives no value, and so does a
  // folder.
  EXPECT_FALSE(ReadFileBytes(dir / "missing").has_value());
  EXPECT_FALSE(ReadFileBytes(dir.path()).has_value()) << "a folder is not a file";
}

}  // namespace
}  // namespace hrp
