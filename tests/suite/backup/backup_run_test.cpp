// Backup runs: what is packed and skipped, the copy's name, pruning, the drive folder, the
// status messages and what a run records and announces.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "backup_fixture.h"
#include "suite/backup/backup_files.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// A small SQLite database file with one row.
void MakeDatabase(const std::string& path, const std::string& value) {
  // Parent folders are created first, because sqlite3_open does not create missing directories.
  fs::create_directories(fs::path(path).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // One table with one row is enough to produce a real SQLite file, whose header the packing test
  // checks.
  std::string sql = "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('" + value + "');";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Copy names depend only on the slug and the time, so the tests predict them from the fixed clock.
std::string ExpectedName(std::time_t when) { return BackupCopyName(kSlug, when); }

using BackupRunTest = BackupServiceTest;

// "  abc  " is refused like "abc", so the password is trimmed before its length is checked against
// the minimum of four.
TEST_F(BackupRunTest, ShortPasswordIsRefusedAndNothingIsWritten) {
  for (const char* password : {"abc", "  abc  ", ""}) {
    SCOPED_TRACE(password);
    SuiteReply reply = Run(password);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(Error(reply), "Enter a backup password of at least 4 characters.");
  }
  // Neither a copy nor the config file may appear, which shows that the refusal happens before
  // anything is written to disk.
  EXPECT_TRUE(FilesIn(BackupsFolder()).empty());
  EXPECT_FALSE(fs::exists(DataPath("quelvo_backup_config.json")));
}

// Of everything set up here, only a.json, hr_payroll.sqlite3 and z.DB are packed. Left out are the
// WAL, shared-memory and journal files, .bak files in either case, the notification list, the
// backup config, a .txt file and a directory whose name ends in .json.
TEST_F(BackupRunTest, PacksRecordFilesAndSkipsWorkingFiles) {
  MakeDatabase(DataPath("hr_payroll.sqlite3"), "payroll row");
  // The upper-case .DB extension shows that database files are recognised regardless of case.
  MakeDatabase(DataPath("z.DB"), "z row");
  testing::WriteFile(DataPath("a.json"), R"({"a":1})");
  testing::WriteFile(DataPath("x.sqlite3-wal"), "wal");
  testing::WriteFile(DataPath("x.sqlite3-shm"), "shm");
  testing::WriteFile(DataPath("j.db-journal"), "journal");
  testing::WriteFile(DataPath("y.BAK"), "bak");
  testing::WriteFile(DataPath("hr_payroll.sqlite3.pre_restore.bak"), "older");
  testing::WriteFile(DataPath("quelvo_notifications.json"), "[]");
  testing::WriteFile(DataPath("notes.txt"), "not a record file");
  // A directory named like a JSON file checks that only regular files are packed.
  fs::create_directories(DataPath("folder.json"));
  SetPassword();  // writes quelvo_backup_config.json, which is never packed

  // An empty password in the run falls back to the one SetPassword stored.
  SuiteReply reply = Run("");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json body = Body(reply);
  // packedFiles counts the three record files and none of the skipped ones.
  EXPECT_EQ(body["packedFiles"], 3);

  Json archive = OpenCopy(body["localPath"]);
  std::vector<std::string> keys;
  for (const auto& item : archive.items()) keys.push_back(item.key());
  // The order of the keys is checked as well as their presence, so the archive header is written
  // in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"magic", "appSlug", "appName", "version", "createdAt",
                                            "machineId", "files"}));
  EXPECT_EQ(archive["magic"], "QUELVO_BACKUP_ARCHIVE_V1");
  EXPECT_EQ(archive["appSlug"], kSlug);
  EXPECT_EQ(archive["appName"], kAppName);
  EXPECT_EQ(archive["version"], "1.2.0");
  EXPECT_EQ(archive["createdAt"], FormatLocalTimestamp(kFixedNow));
  EXPECT_EQ(archive["machineId"], manager_->machine_id());

  struct Packed {
    const char* name;
    const char* kind;
  } expected[] = {{"a.json", "json"}, {"hr_payroll.sqlite3", "sqlite"}, {"z.DB", "sqlite"}};
  ASSERT_EQ(archive["files"].size(), 3u) << archive["files"].dump();
  for (size_t i = 0; i < 3; ++i) {
    const Json& file = archive["files"][i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(file["name"], expected[i].name);
    EXPECT_EQ(file["kind"], expected[i].kind);
    std::string bytes = *Base64Decode(file["dataBase64"].get<std::string>());
    // Each entry's size and sha256 describe its decoded bytes, so the entry can be checked on its
    // own.
    EXPECT_EQ(file["size"], bytes.size());
    EXPECT_EQ(file["sha256"], Sha256HexOf(bytes));
    if (std::string(expected[i].kind) == "sqlite") {
      // SQLite files begin with the header "SQLite format 3" followed by a zero byte; the first 15
      // bytes confirm that a real database was packed.
      EXPECT_EQ(bytes.substr(0, 15), "SQLite format 3");
    }
  }
  EXPECT_EQ(*Base64Decode(archive["files"][0]["dataBase64"].get<std::string>()), R"({"a":1})");
}

// Names carry the time down to the second, so two runs at the fixed clock share one name and the
// second run's file replaces the first.
TEST_F(BackupRunTest, CopyIsNamedForTheSecondAndASecondRunThatSecondReplacesIt) {
  TRunBackupRequest request;
  request.passphrase = kPassword;
  request.want_bytes = true;
  Json first = Body(service_->RunBackup(request));
  Json second = Body(service_->RunBackup(request));

  const std::string name = ExpectedName(kFixedNow);
  EXPECT_TRUE(StartsWith(name, "hr-payroll-system_2026031")) << name;
  // The length is compared against a template string with the same number of characters as a real
  // name.
  EXPECT_EQ(name.size(), std::string("hr-payroll-system_yyyymmdd_hhnnss.qlvbkp").size());
  EXPECT_EQ(first["fileName"], name);
  EXPECT_EQ(second["fileName"], name);
  EXPECT_EQ(FilesIn(BackupsFolder()), std::set<std::string>{name});
  std::string on_disk = testing::ReadFile(BackupsFolder() + "/" + name);
  EXPECT_NE(first["dataBase64"], second["dataBase64"]) << "fresh salt and nonce each time";
  // Equality with the second run's bytes, which differ from the first's, proves that the file on
  // disk was overwritten.
  EXPECT_EQ(Base64Encode(on_disk), second["dataBase64"]);
  EXPECT_EQ(second["sizeBytes"], on_disk.size());
  EXPECT_EQ(second["localPath"], BackupsFolder() + "/" + name);
}

// With keepCount 3 the three newest copies of this application remain: the new copy and the April
// and May ones. The upper-case March name is pruned like the older ones, so names are matched
// regardless of case. Other applications' copies, names without a timestamp and non-copy files are
// kept.
TEST_F(BackupRunTest, PruningKeepsTheNewestCopiesOfThisApplicationOnly) {
  // keepCount is saved through the service first, so the run reads it from the stored config.
  ASSERT_EQ(service_->SaveBackupConfig({{"keepCount", 3}, {"passphrase", kPassword}}).status, 200);
  const std::vector<std::string> older = {
      "hr-payroll-system_20250101_000000.qlvbkp", "hr-payroll-system_20250201_000000.qlvbkp",
      "HR-PAYROLL-SYSTEM_20250301_000000.qlvbkp", "hr-payroll-system_20250401_000000.qlvbkp",
      "hr-payroll-system_20250501_000000.qlvbkp"};
  const std::vector<std::string> others = {"other-app_20240101_000000.qlvbkp",
                                           "other-app_20240201_000000.qlvbkp",
                                           "hr-payroll-system-old.qlvbkp", "notes.txt"};
  for (const std::string& name : older) testing::WriteFile(BackupsFolder() + "/" + name, "old");
  for (const std::string& name : others) testing::WriteFile(BackupsFolder() + "/" + name, "x");

  ASSERT_EQ(Run("").status, 200);

  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({older[3], older[4], ExpectedName(kFixedNow)});
  EXPECT_EQ(FilesIn(BackupsFolder()), expected);
}

TEST_F(BackupRunTest, DriveFolderGetsTheSameCopy) {
  const std::string drive = base_ / "drive/Quelvo Backups/hr-payroll-system";
  TRunBackupRequest request;
  request.passphrase = kPassword;
  // The surrounding spaces are trimmed before use, as networkPath and the saved config both show.
  request.network_folder = "  " + drive + "  ";
  Json body = Body(service_->RunBackup(request));

  const std::string name = ExpectedName(kFixedNow);
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["message"], "Backup saved safely to Device & Your Drive folder (" + name + ").");
  EXPECT_EQ(body["networkSaved"], true);
  EXPECT_EQ(body["networkPath"], drive + "/" + name);
  EXPECT_EQ(body["cloudSaved"], false);
  EXPECT_EQ(body["cloudError"], "");
  // The drive folder receives a byte-for-byte copy of the local file, not a second sealing, whose
  // bytes would differ.
  EXPECT_EQ(testing::ReadFile(drive + "/" + name), testing::ReadFile(BackupsFolder() + "/" + name));
  EXPECT_EQ(LoadBackupConfig(*manager_).network_folder, drive) << "given inputs are kept";
}

TEST_F(BackupRunTest, UnreachableDriveFolderIsAWarningAndTheLocalCopyStands) {
  // A plain file named blocker makes creating any folder beneath it fail, which gives a
  // predictable write error.
  testing::WriteFile(base_ / "blocker", "a file where a folder should be");
  const std::string drive = base_ / "blocker/backups";
  TRunBackupRequest request;
  request.passphrase = kPassword;
  request.network_folder = drive;
  SuiteReply reply = service_->RunBackup(request);

  ASSERT_EQ(reply.status, 200);
  Json body = Body(reply);
  const std::string name = ExpectedName(kFixedNow);
  // A drive failure becomes a warning whose message includes the folder error, and the same status
  // and message are stored in the config.
  const std::string message = "Saved on this device (" + name +
                              "), but your Drive / shared folder was unreachable: Could not "
                              "create directory: " +
                              drive;
  EXPECT_EQ(body["status"], "warning");
  EXPECT_EQ(body["message"], message);
  EXPECT_EQ(body["networkSaved"], false);
  EXPECT_EQ(body["networkPath"], "");
  EXPECT_TRUE(fs::exists(BackupsFolder() + "/" + name));
  TBackupConfig config = LoadBackupConfig(*manager_);
  EXPECT_EQ(config.last_backup_status, "warning");
  EXPECT_EQ(config.last_backup_message, message);
}

TEST_F(BackupRunTest, LocalWriteFailureIsRecordedAnnouncedAndReported) {
  testing::WriteFile(base_ / "blocker", "a file where a folder should be");
  const std::string local = base_ / "blocker/backups";
  // Unlike a drive failure, a failed write to the local folder fails the whole run with 500.
  ASSERT_EQ(service_->SaveBackupConfig({{"localFolder", local}}).status, 200);

  SuiteReply reply = Run();

  const std::string error = "Could not create directory: " + local;
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(Error(reply), "Could not save backup to " + local + " (" + error + ").");
  TBackupConfig config = LoadBackupConfig(*manager_);
  EXPECT_EQ(config.last_backup_status, "error");
  EXPECT_EQ(config.last_backup_message, "Local folder write failed: " + error);
  // The time of the failed attempt is still recorded, even though no copy exists.
  EXPECT_EQ(config.last_backup_at, FormatLocalTimestamp(kFixedNow));
  EXPECT_EQ(config.passphrase, "") << "a failed run keeps nothing it was given";
  Json alerts = Notifications();
  // Exactly one notification is raised for the failure, and its kind is error.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["title"], std::string(kAppName) + " Backup Failed");
  EXPECT_EQ(alerts[0]["body"], "Could not save backup to " + local + ": " + error);
  EXPECT_EQ(alerts[0]["kind"], "error");
}

TEST_F(BackupRunTest, SuccessfulRunRecordsItsResultAndAnnouncesIt) {
  // The password stored here is replaced by the one given with the run, after trimming.
  ASSERT_EQ(service_->SaveBackupConfig({{"enabled", true}, {"passphrase", "first-pass"}}).status,
            200);
  // Moving the clock forward 100 seconds shows that the name, the timestamps and the next time all
  // follow the current time.
  now_ = kFixedNow + 100;
  TRunBackupRequest request;
  request.passphrase = " second-pass ";
  // The email is trimmed and lower-cased before it is stored.
  request.cloud_email = " Owner@Example.com ";
  SuiteReply reply = service_->RunBackup(request);
  ASSERT_EQ(reply.status, 200) << reply.body;

  const std::string name = ExpectedName(kFixedNow + 100);
  const std::string message = "Backup saved safely on this device (" + name + ").";
  Json body = Body(reply);
  EXPECT_EQ(body["message"], message);
  // The reply has no dataBase64 because want_bytes was not set.
  EXPECT_FALSE(body.contains("dataBase64"));
  TBackupConfig config = LoadBackupConfig(*manager_);
  EXPECT_EQ(config.passphrase, "second-pass");
  EXPECT_EQ(config.cloud_email, "owner@example.com");
  EXPECT_EQ(config.last_backup_status, "ok");
  EXPECT_EQ(config.last_backup_message, message);
  EXPECT_EQ(config.last_backup_file, BackupsFolder() + "/" + name);
  EXPECT_EQ(config.last_backup_at, FormatLocalTimestamp(kFixedNow + 100));
  // The next automatic run is set 86400 seconds, one day, after this one.
  EXPECT_EQ(config.next_backup_epoch, kFixedNow + 100 + 86400);
  EXPECT_EQ(config.last_cloud_backup_at, "");
  // The copy opens with the new password, so the run sealed it with the trimmed request password
  // and not the previously stored one.
  EXPECT_TRUE(OpenCopy(BackupsFolder() + "/" + name, "second-pass").is_object());

  Json alerts = Notifications();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["title"], std::string(kAppName) + " Backup Saved");
  EXPECT_EQ(alerts[0]["body"], message);
  EXPECT_EQ(alerts[0]["kind"], "backup");
}

// A download keeps only the last path part of the name, whether separated by / or \, and it must
// end in .qlvbkp. Names with .., encoded separators or a trailing slash, and empty names, are
// refused. With no source the local folder is tried first and then the drive folder; "Network"
// selects the drive folder.
TEST_F(BackupRunTest, DownloadChecksTheNameAndLooksInBothFolders) {
  const std::string drive = base_ / "drive";
  ASSERT_EQ(service_->SaveBackupConfig({{"networkFolder", drive}}).status, 200);
  testing::WriteFile(BackupsFolder() + "/a.qlvbkp", "local a");
  testing::WriteFile(drive + "/a.qlvbkp", "drive a");
  testing::WriteFile(drive + "/b.qlvbkp", "drive b");
  // A copy outside the backups folder, which the ../ cases must never reach.
  testing::WriteFile(Root() + "secret.qlvbkp", "outside");

  struct Case {
    const char* file;
    const char* source;
    int status;
    const char* result;  // the bytes, or the error
  } cases[] = {
      {"a.qlvbkp", "", 200, "local a"},
      {" a.qlvbkp ", "local", 200, "local a"},
      {"a.qlvbkp", "Network", 200, "drive a"},
      {"b.qlvbkp", "", 200, "drive b"},
      {"C:\\elsewhere\\a.qlvbkp", "", 200, "local a"},
      {"/etc/a.qlvbkp", "", 200, "local a"},
      {"../secret.qlvbkp", "", 422, "Invalid backup filename."},
      {"..%2Fsecret.qlvbkp", "", 422, "Invalid backup filename."},
      {"a.qlvbkp.txt", "", 422, "Invalid backup filename."},
      {"a.qlvbkp/", "", 422, "Invalid backup filename."},
      {"", "", 422, "Invalid backup filename."},
      {"missing.qlvbkp", "", 404, "Backup archive file not found on disk."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.file);
    SuiteReply reply = service_->DownloadBackup(row.file, row.source);
    EXPECT_EQ(reply.status, row.status);
    Json body = Body(reply);
    if (row.status != 200) {
      EXPECT_EQ(body["error"], row.result);
      continue;
    }
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(*Base64Decode(body["dataBase64"].get<std::string>()), row.result);
    EXPECT_EQ(body["sizeBytes"], std::string(row.result).size());
    // The reply's file name must equal the trimmed input reduced by FilePart; for the
    // C:\elsewhere\a.qlvbkp case that gives a.qlvbkp.
    EXPECT_EQ(body["fileName"], FilePart(Trim(row.file)));
  }
}

}  // namespace
}  // namespace hrp
