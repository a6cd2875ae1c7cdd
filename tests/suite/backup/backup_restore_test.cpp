// Restoring a copy: the checks in their order, nothing written before every member verifies,
// member names that could leave the data folder, and what a restore leaves alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "backup_fixture.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// Builds one archive member as a real copy stores it: byte size, SHA-256 hex of the bytes, and the
// bytes in Base64. Tests then spoil a single field to trip one check at a time.
Json Member(const std::string& name, const std::string& bytes, const std::string& kind = "json") {
  return {{"name", name},
          {"kind", kind},
          {"size", bytes.size()},
          {"sha256", Sha256HexOf(bytes)},
          {"dataBase64", Base64Encode(bytes)}};
}

// The header fields restore checks or echoes: magic, application slug, and the createdAt and
// version that come back in the reply.
Json Archive(Json files, const std::string& slug = kSlug) {
  return {{"magic", "QUELVO_BACKUP_ARCHIVE_V1"},
          {"appSlug", slug},
          {"appName", kAppName},
          {"version", "1.2.0"},
          {"createdAt", "2026-01-02 03:04:05"},
          {"machineId", "QLM-000000000000"},
          {"files", std::move(files)}};
}

// Seals the archive text with the password into the copy-file format that restore unlocks.
std::string Sealed(const Json& archive, const std::string& password = kPassword) {
  return SealBackup(archive.dump(), password);
}

class BackupRestoreTest : public BackupServiceTest {
 protected:
  // Two live data files are seeded so each test can tell restored content from untouched content.
  void SetUp() override {
    BackupServiceTest::SetUp();
    testing::WriteFile(DataPath("quelvo_rbac.json"), R"({"live":"rbac"})");
    testing::WriteFile(DataPath("quelvo_business.json"), R"({"live":"business"})");
  }

  // Sends the copy as an upload through dataBase64 rather than as a saved file path.
  SuiteReply Restore(const std::string& copy, const std::string& password = kPassword) {
    return service_->RestoreBackup({{"passphrase", password}, {"dataBase64", Base64Encode(copy)}});
  }

  // Every file of the data folder with its content, to show a refusal changed nothing.
  std::map<std::string, std::string> DataFolder() {
    std::map<std::string, std::string> files;
    for (const std::string& name : FilesIn(Root() + "data"))
      files[name] = testing::ReadFile(DataPath(name));
    return files;
  }
};

// Each case is built to fail one check, and the expected messages fix the order: password, source,
// unlock, archive shape, then members. "abc" is too short and nothing is stored, so it counts as
// no password. An archive that unlocks but is a JSON array gets 422, not the 403 of a
// non-container. The other application's slug is trimmed and lowercased before comparison.
TEST_F(BackupRestoreTest, RefusalsComeInCheckOrderAndChangeNothing) {
  const Json good = Member("quelvo_rbac.json", R"({"restored":true})");
  Json bad_data = Member("quelvo_business.json", "{}");
  bad_data["dataBase64"] = "not*base64";
  Json bad_digest = Member("quelvo_business.json", "{}");
  bad_digest["sha256"] = Sha256HexOf("something else");
  Json wrong_magic = Archive(Json::array({good}));
  wrong_magic["magic"] = "QUELVO_BACKUP_ARCHIVE_V2";
  Json no_files = Archive(Json::array());
  no_files["files"] = Json::object();
  // A real copy outside both backup folders, so its refusal comes from the location check and not
  // from a missing file.
  testing::WriteFile(base_ / "outside.qlvbkp", Sealed(Archive(Json::array({good}))));

  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;
  } cases[] = {
      {"no password anywhere",
       {{"passphrase", "abc"}, {"dataBase64", "AAAA"}},
       422,
       "Enter your backup password to unlock and restore this backup."},
      {"upload not Base64",
       {{"passphrase", kPassword}, {"dataBase64", "%%%"}},
       422,
       "Uploaded backup file could not be decoded."},
      {"saved copy missing",
       {{"passphrase", kPassword}, {"filePath", "gone.qlvbkp"}},
       404,
       "Selected backup archive file could not be read from folder."},
      {"copy outside the backup folders",
       {{"passphrase", kPassword}, {"filePath", base_ / "outside.qlvbkp"}},
       422,
       "Invalid backup filename."},
      {"path climbing out",
       {{"passphrase", kPassword}, {"filePath", BackupsFolder() + "/../../outside.qlvbkp"}},
       422,
       "Invalid backup filename."},
      {"not a copy file",
       {{"passphrase", kPassword}, {"filePath", DataPath("quelvo_rbac.json")}},
       422,
       "Invalid backup filename."},
      {"neither",
       {{"passphrase", kPassword}, {"dataBase64", "  "}},
       422,
       "Select a saved backup from the list or choose a backup file to restore."},
      {"wrong password",
       {{"passphrase", "not-the-password"},
        {"dataBase64", Base64Encode(Sealed(Archive(Json::array({good}))))}},
       403,
       "Incorrect backup password or damaged backup file."},
      {"not a container",
       {{"passphrase", kPassword}, {"dataBase64", Base64Encode("hello")}},
       403,
       "This file is not a valid Quelvo backup copy."},
      {"archive not an object",
       {{"passphrase", kPassword}, {"dataBase64", Base64Encode(SealBackup("[1,2]", kPassword))}},
       422,
       "This file is not a valid Quelvo backup copy."},
      {"other magic",
       {{"passphrase", kPassword}, {"dataBase64", Base64Encode(Sealed(wrong_magic))}},
       422,
       "Unsupported backup archive version."},
      {"other application",
       {{"passphrase", kPassword},
        {"dataBase64", Base64Encode(Sealed(Archive(Json::array({good}), " Shop-POS ")))}},
       422,
       "This backup belongs to 'shop-pos' and cannot be restored into 'hr-payroll-system'."},
      {"files not a list",
       {{"passphrase", kPassword}, {"dataBase64", Base64Encode(Sealed(no_files))}},
       422,
       "Backup archive contains no restorable files."},
      {"second member undecodable",
       {{"passphrase", kPassword},
        {"dataBase64", Base64Encode(Sealed(Archive(Json::array({good, bad_data}))))}},
       422,
       "This backup file appears damaged (quelvo_business.json)."},
      {"second member altered",
       {{"passphrase", kPassword},
        {"dataBase64", Base64Encode(Sealed(Archive(Json::array({good, bad_digest}))))}},
       422,
       "Backup file appears damaged or incomplete (quelvo_business.json)."},
  };
  // One snapshot serves every row. In the last two cases the first member is valid, yet the data
  // folder must stay identical, which shows that every member is verified before any is written.
  const auto before = DataFolder();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    SuiteReply reply = service_->RestoreBackup(row.body);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(Error(reply), row.error);
    EXPECT_EQ(DataFolder(), before);
  }
  // Refusals add no notification.
  EXPECT_FALSE(fs::exists(Root() + "data/quelvo_notifications.json"));
}

// The digest comparison ignores case, and an empty digest skips the check. The .txt member is
// neither written nor counted. A member named with folders is written by its last part only,
// directly into the data folder.
TEST_F(BackupRestoreTest, RestoresMembersAndReportsWhatItDid) {
  Json upper_digest = Member("quelvo_business.json", R"({"restored":"business"})");
  upper_digest["sha256"] = ToUpperAscii(upper_digest["sha256"].get<std::string>());
  Json no_digest = Member("quelvo_customers.json", "[]");
  no_digest["sha256"] = "";
  Json archive = Archive(
      Json::array({Member("quelvo_rbac.json", R"({"restored":"rbac"})"), upper_digest, no_digest,
                   Member("readme.txt", "ignored"), Member("sub/folder/nested.json", "{}")}));
  SuiteReply reply = Restore(Sealed(archive));

  ASSERT_EQ(reply.status, 200) << reply.body;
  Json body = Body(reply);
  EXPECT_EQ(body["ok"], true);
  // Four files: rbac, business, customers and nested.
  EXPECT_EQ(body["restoredFiles"], 4);
  EXPECT_EQ(body["backupCreatedAt"], "2026-01-02 03:04:05");
  EXPECT_EQ(body["backupVersion"], "1.2.0");
  EXPECT_EQ(body["message"], "Backup (2026-01-02 03:04:05) restored safely!");
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_rbac.json")), R"({"restored":"rbac"})");
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_business.json")), R"({"restored":"business"})");
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_customers.json")), "[]");
  EXPECT_EQ(testing::ReadFile(DataPath("nested.json")), "{}") << "the file part only";
  EXPECT_FALSE(fs::exists(DataPath("readme.txt")));

  // Exactly one notification, whose body repeats the count and the archive's createdAt.
  Json alerts = Notifications();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["title"], std::string(kAppName) + " Backup Restored");
  EXPECT_EQ(alerts[0]["body"], "Restored 4 record file(s) from backup taken 2026-01-02 03:04:05.");
  EXPECT_EQ(alerts[0]["kind"], "restore");
}

// Every listed name is skipped before its data is decoded. Their dataBase64 is not Base64, so
// decoding any of them would have refused the whole restore as damaged. "safe..json" is dropped
// too, so any ".." in a name is enough to skip it.
TEST_F(BackupRestoreTest, MembersThatCouldLeaveTheDataFolderAreNeitherVerifiedNorWritten) {
  Json archive = Archive(Json::array());
  for (const char* name : {"../escape.json", "..\\escape.json", "sub/../escape.json", "safe..json",
                           "/etc/absolute.json", "\\\\server\\share\\unc.json",
                           "C:\\Users\\x\\drive.json", "line\nbreak.json", ".."}) {
    Json member = Member(name, "{}");
    member["dataBase64"] = "!!! never decoded !!!";
    archive["files"].push_back(member);
  }
  archive["files"].push_back(Member("quelvo_rbac.json", R"({"restored":true})"));
  // Without createdAt, the reply message says "(saved)" and the notification says "earlier".
  archive.erase("createdAt");

  SuiteReply reply = Restore(Sealed(archive));

  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(Body(reply)["restoredFiles"], 1);
  EXPECT_EQ(Body(reply)["message"], "Backup (saved) restored safely!");
  EXPECT_EQ(Notifications()[0]["body"], "Restored 1 record file(s) from backup taken earlier.");
  // The data folder ends with only the two seeded files plus the notification list.
  EXPECT_EQ(FilesIn(Root() + "data"),
            (std::set<std::string>{"quelvo_business.json", "quelvo_notifications.json",
                                   "quelvo_rbac.json"}));
  EXPECT_FALSE(fs::exists(base_ / "install/escape.json"));
  EXPECT_FALSE(fs::exists(base_ / "escape.json"));
}

// SetPassword creates the stored config, and the restore sends an empty password so the stored one
// unlocks the copy. The config member in another letter case and the SQLite side files are skipped
// without failing, so the reply counts 0.
TEST_F(BackupRestoreTest, ConfigurationAndJournalFilesAreNeverRestored) {
  SetPassword();
  const std::string config_before = testing::ReadFile(DataPath("quelvo_backup_config.json"));
  Json archive = Archive(
      Json::array({Member("QUELVO_BACKUP_CONFIG.json", R"({"passphrase":"attacker"})"),
                   Member("hr_payroll.sqlite3-wal", std::string(200, 'w'), "sqlite"),
                   Member("hr_payroll.sqlite3-journal", std::string(200, 'j'), "sqlite"),
                   Member("hr_payroll.sqlite3.pre_restore.bak", std::string(200, 'b'), "sqlite")}));

  SuiteReply reply = Restore(Sealed(archive), "");

  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(Body(reply)["restoredFiles"], 0);
  // The config bytes are unchanged, so the stored password is kept.
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_backup_config.json")), config_before);
  for (const char* name : {"hr_payroll.sqlite3-wal", "hr_payroll.sqlite3-journal",
                           "hr_payroll.sqlite3.pre_restore.bak"})
    EXPECT_FALSE(fs::exists(DataPath(name))) << name;
}

// Members are written in archive order. The database member is recognised despite its kind "Sqlite
// " in other case with a trailing space, and it cannot be opened. The restore stops with 500: the
// member before it stays restored, the one after stays live, and no database file is left.
TEST_F(BackupRestoreTest, DatabaseThatCannotBeRestoredStopsTheRestore) {
  std::string not_a_database = "SQLite format 2" + std::string(200, 'x');
  Json archive = Archive(Json::array({Member("quelvo_rbac.json", R"({"restored":true})"),
                                      Member("hr_payroll.sqlite3", not_a_database, "Sqlite "),
                                      Member("quelvo_business.json", R"({"restored":true})")}));
  SuiteReply reply = Restore(Sealed(archive));

  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(
      Error(reply),
      "Could not restore your records (hr_payroll.sqlite3): Backup copy could not be opened.");
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_rbac.json")), R"({"restored":true})")
      << "files before it stay restored";
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_business.json")), R"({"live":"business"})");
  EXPECT_FALSE(fs::exists(DataPath("hr_payroll.sqlite3")));
}

// filePath may be a bare name found in either folder, or a full path inside either. The doubled
// slash and "/./" still resolve to the drive copy.
TEST_F(BackupRestoreTest, SavedCopyIsFoundByItsNameOrFullPathInEitherFolder) {
  const std::string drive = base_ / "drive";
  ASSERT_EQ(service_->SaveBackupConfig({{"networkFolder", drive}}).status, 200);
  const std::string copy = Sealed(Archive(Json::array({Member("quelvo_rbac.json", "{}")})));
  testing::WriteFile(BackupsFolder() + "/local.qlvbkp", copy);
  testing::WriteFile(drive + "/drive.qlvbkp", copy);
  for (const std::string& path :
       {std::string("local.qlvbkp"), BackupsFolder() + "/local.qlvbkp", std::string("drive.qlvbkp"),
        drive + "/drive.qlvbkp", drive + "//./drive.qlvbkp"}) {
    SCOPED_TRACE(path);
    SuiteReply reply = service_->RestoreBackup({{"passphrase", kPassword}, {"filePath", path}});
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
}

// With no passphrase field, the password stored by SetPassword unlocks the copy.
TEST_F(BackupRestoreTest, StoredPasswordIsUsedWhenNoneIsGiven) {
  SetPassword();
  const std::string copy = Sealed(Archive(Json::array({Member("quelvo_rbac.json", "{}")})));
  SuiteReply reply = service_->RestoreBackup({{"dataBase64", Base64Encode(copy)}});
  EXPECT_EQ(reply.status, 200) << reply.body;
}

}  // namespace
}  // namespace hrp
