// Working files a backup or restore leaves when the engine is killed part-way: a snapshot copy,
// a staged restore copy, a half-written safety copy or backup archive under its temporary name.
// Each is a whole copy of the records; the next run removes the abandoned ones and nothing else.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "suite/backup/backup_files.h"
#include "suite/backup/database_snapshot.h"
#include "test_support.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

struct Leftover {
  const char* name;  // relative to the test's root folder
  bool old;          // last written two hours ago rather than just now
  bool removed;      // what the next run must do with it
};

class AbandonedWorkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"data", "updates", "backups"}) fs::create_directories(dir_ / folder);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(live_path_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE staff (name TEXT);"
                 "INSERT INTO staff VALUES ('Achieng');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  void Plant(const std::vector<Leftover>& files) {
    for (const Leftover& file : files) {
      const std::string path = dir_ / file.name;
      std::ofstream(path) << "partial copy";
      if (file.old) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
      }
    }
  }

  void ExpectSwept(const std::vector<Leftover>& files) {
    for (const Leftover& file : files) {
      SCOPED_TRACE(file.name);
      EXPECT_EQ(fs::exists(dir_ / file.name), !file.removed);
    }
  }

  hrp::testing::TempDir dir_;
  std::string live_path_ = dir_ / "data/hr_payroll.sqlite3";
  std::string temp_folder_ = dir_ / "updates";
};

// What a backup run killed during its snapshot leaves, beside files of other features that
// share the updates folder.
const std::vector<Leftover> kUpdatesFolder = {
    {"updates/snap_1775288157_12989036.sqlite3", true, true},
    {"updates/snap_1775288157_12989036.sqlite3-journal", true, true},
    {"updates/restore_1148244361_12995732.sqlite3.tmp_12995732", true, true},
    {"updates/restore_1148244361_12995733.sqlite3-wal", true, true},
    {"updates/snap_1775288157_99999999.sqlite3", false, false},  // a run in progress
    {"updates/hr-payroll-system_1.3.0_linux64.bin", true, false},
    {"updates/print_job_1.txt", true, false},
};

TEST_F(AbandonedWorkFilesTest, SnapshotRemovesWorkingFilesOfKilledRunsOnly) {
  Plant(kUpdatesFolder);
  ASSERT_TRUE(SnapshotDatabase(live_path_, temp_folder_).has_value());
  ExpectSwept(kUpdatesFolder);
}

TEST_F(AbandonedWorkFilesTest, RestoreRemovesWorkingFilesAndACutSafetyCopy) {
  std::vector<Leftover> files = kUpdatesFolder;
  files.push_back({"data/hr_payroll.sqlite3.pre_restore.bak.tmp_12995731", true, true});
  files.push_back({"data/hr_payroll.sqlite3.pre_restore.bak.tmp_99999999", false, false});
  files.push_back({"data/other.sqlite3.pre_restore.bak.tmp_12995731", true, false});
  Plant(files);
  const std::optional<std::string> copy = SnapshotDatabase(live_path_, dir_ / "work");
  ASSERT_TRUE(copy.has_value());

  RestoreResult result = RestoreDatabase(live_path_, temp_folder_, *copy);

  ASSERT_TRUE(result.ok) << result.error;
  ExpectSwept(files);
  EXPECT_TRUE(fs::exists(live_path_ + ".pre_restore.bak"));
}

TEST_F(AbandonedWorkFilesTest, PruneRemovesHalfWrittenCopiesOfTheAppOnly) {
  const std::vector<Leftover> files = {
      {"backups/hr-payroll-system_20261216_101611.qlvbkp.tmp_12989036", true, true},
      {"backups/HR-Payroll-System_20261216_101612.QLVBKP.tmp_1", true, true},
      {"backups/hr-payroll-system_20261216_101613.qlvbkp.tmp_12989037", false, false},
      {"backups/hr-payroll-system_20261216_101614.qlvbkp", true, false},
      {"backups/other-app_20261216_101611.qlvbkp.tmp_12989036", true, false},
  };
  Plant(files);
  // A keep count that deletes no copy still clears what cut runs left.
  PruneBackups(dir_ / "backups", "hr-payroll-system", 1);
  ExpectSwept(files);
}

}  // namespace
}  // namespace hrp
