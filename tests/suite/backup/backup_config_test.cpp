// The backup configuration and the status document: defaults, how a save cleans each key, the
// password kept protected at rest, and the copies listed from the two folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_fixture.h"
#include "suite/backup/backup_files.h"
#include "suite/messaging/integration_settings.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// Matching ignores surrounding spaces and letter case, so " HOURLY " gives 3600 like "hourly". Any
// word outside the known set, including "monthly" and the empty string, falls back to 86400, the
// daily value, rather than being refused.
TEST(IntervalSecondsTest, KnownWordsInAnyCaseElseADay) {
  struct Case {
    const char* interval;
    int64_t seconds;
  } cases[] = {{"hourly", 3600},   {" HOURLY ", 3600}, {"6hours", 21600}, {"daily", 86400},
               {"Weekly", 604800}, {"monthly", 86400}, {"", 86400}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.interval);
    EXPECT_EQ(IntervalSeconds(row.interval), row.seconds);
  }
}

// The limit is four characters counted after trimming, not four bytes. "  abc \n" trims to three
// characters and fails. Three two-byte UTF-8 letters are six bytes yet still fail, while four such
// letters pass, so a byte count would accept the six-byte case.
TEST(PasswordLengthTest, CountsCharactersOfTheTrimmedText) {
  EXPECT_FALSE(PasswordLongEnough("abc"));
  EXPECT_FALSE(PasswordLongEnough("  abc \n"));
  EXPECT_TRUE(PasswordLongEnough("abcd"));
  EXPECT_FALSE(PasswordLongEnough("\xC3\xA9\xC3\xA9\xC3\xA9"));  // three letters, six bytes
  EXPECT_TRUE(PasswordLongEnough("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
}

using BackupConfigTest = BackupServiceTest;

// With no configuration file in the data folder, the status reply still carries a complete config
// built from defaults. The local folder sits under the installation root, and the copy and drive
// lists are empty arrays rather than absent.
TEST_F(BackupConfigTest, FreshInstallationShowsTheDefaults) {
  Json doc = Body(service_->BackupStatus());
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["ok"], true);
  Json expected = {{"enabled", false},
                   {"interval", "daily"},
                   {"localFolder", Root() + "backups"},
                   {"networkFolder", ""},
                   {"remoteCloudEnabled", false},
                   {"cloudEmail", ""},
                   {"lastCloudBackupAt", ""},
                   {"passphraseConfigured", false},
                   {"passphraseMask", ""},
                   {"keepCount", 30},
                   {"lastBackupAt", ""},
                   {"lastBackupStatus", "never"},
                   {"lastBackupMessage", ""},
                   {"lastBackupFile", ""},
                   {"nextBackupAt", ""},
                   {"notificationsEnabled", true}};
  EXPECT_EQ(doc["config"], expected);
  EXPECT_EQ(doc["backups"], Json::array());
  EXPECT_EQ(doc["detectedDrives"], Json::array());
  // Status only reads, so asking for it must not create the configuration file; the first save is
  // the first write.
  EXPECT_FALSE(fs::exists(DataPath("quelvo_backup_config.json"))) << "reading writes nothing";
}

// One save with untidy input, then a second, partial save. Together they show each key's cleaning
// rule and that keys left out of a save keep their stored values.
TEST_F(BackupConfigTest, SaveCleansEachKeyAndKeepsThePasswordProtected) {
  SuiteReply reply =
      service_->SaveBackupConfig({{"enabled", true},
                                  {"interval", " Weekly "},
                                  {"localFolder", "  "},
                                  {"networkFolder", "  /mnt/usb/backups  "},
                                  {"remoteCloudEnabled", true},
                                  {"cloudEmail", " Owner@Example.COM "},
                                  {"passphrase", "  " + std::string(kPassword) + " "},
                                  {"keepCount", 12}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json view = Body(reply)["config"];
  EXPECT_EQ(view["enabled"], true);
  // The interval is trimmed and lowercased before it is stored.
  EXPECT_EQ(view["interval"], "weekly");
  // A blank local folder is not stored as blank; it falls back to the default folder under the
  // root.
  EXPECT_EQ(view["localFolder"], Root() + "backups");
  EXPECT_EQ(view["networkFolder"], "/mnt/usb/backups");
  EXPECT_EQ(view["remoteCloudEnabled"], true);
  EXPECT_EQ(view["cloudEmail"], "owner@example.com");
  EXPECT_EQ(view["passphraseConfigured"], true);
  // The view never carries the password itself, only a flag and a fixed mask.
  EXPECT_EQ(view["passphraseMask"], "********");
  EXPECT_EQ(view["keepCount"], 12);
  // Enabling schedules the next run one interval after the fixed clock. Weekly is 604800 seconds,
  // so the view shows kFixedNow + 604800 in local time and the file stores the same instant as an
  // epoch.
  EXPECT_EQ(view["nextBackupAt"], FormatLocalTimestamp(kFixedNow + 604800));

  Json stored = StoredConfig();
  EXPECT_EQ(stored["nextBackupEpoch"], kFixedNow + 604800);
  // The raw file text is searched so the check covers every key, not only the passphrase field.
  std::string on_disk = testing::ReadFile(DataPath("quelvo_backup_config.json"));
  EXPECT_EQ(on_disk.find(kPassword), std::string::npos) << "never in the clear";
  // The stored password carries the protected-form prefix. Loading turns it back into the password
  // the save received after trimming, since the request padded it with spaces.
  EXPECT_TRUE(StartsWith(stored["passphrase"].get<std::string>(), "QLVSEC1:"));
  EXPECT_EQ(LoadBackupConfig(*manager_).passphrase, kPassword);

  // An empty password keeps the stored one; unknown intervals become daily; disabling clears
  // the next run.
  reply = service_->SaveBackupConfig(
      {{"passphrase", "   "}, {"interval", "monthly"}, {"enabled", false}, {"cloudEmail", 7}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  TBackupConfig config = LoadBackupConfig(*manager_);
  EXPECT_EQ(config.passphrase, kPassword);
  EXPECT_EQ(config.interval, "daily");
  EXPECT_EQ(config.next_backup_epoch, 0);
  EXPECT_EQ(config.cloud_email, "owner@example.com") << "a member of another type is absent";
  // Because disabling zeroes the stored epoch, the view shows an empty nextBackupAt rather than a
  // formatted zero time.
  EXPECT_EQ(Body(reply)["config"]["nextBackupAt"], "");
}

// Each row saves only keepCount. Whole numbers are clamped into 3..365: 0, 1 and -4 give 3, and
// 1000 gives 365. Text and a fractional number reset the value to the default 30 instead of
// keeping the previous row's 365. 9.0 counts as the whole number 9.
TEST_F(BackupConfigTest, KeepCountIsClampedToThreeAndThreeHundredSixtyFive) {
  struct Case {
    const char* name;
    Json value;
    int64_t stored;
  } cases[] = {{"zero", 0, 3},          {"one", 1, 3},       {"ten", 10, 10},
               {"thousand", 1000, 365}, {"text", "abc", 30}, {"fraction", 7.5, 30},
               {"whole float", 9.0, 9}, {"negative", -4, 3}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(service_->SaveBackupConfig({{"keepCount", row.value}}).status, 200);
    EXPECT_EQ(StoredConfig()["keepCount"], row.stored);
  }
}

// Turning on automatic backups needs a usable password, either already stored or sent in the same
// save. A refusal answers 422 and writes nothing at all.
TEST_F(BackupConfigTest, TurningOnWithoutAPasswordIsRefusedAndChangesNothing) {
  const std::string message =
      "Set a backup password (at least 4 characters) before turning on automatic backups.";
  SuiteReply reply = service_->SaveBackupConfig({{"enabled", true}, {"keepCount", 5}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(Error(reply), message);
  // With no file yet, the refusal must not create one.
  EXPECT_FALSE(fs::exists(DataPath("quelvo_backup_config.json")));

  // The stored password "abc" is only three characters, so it does not count as set even though it
  // is present.
  WriteConfig({{"passphrase", "abc"}, {"keepCount", 9}, {"interval", "hourly"}});
  // A byte-for-byte snapshot shows the refused save wrote nothing, including the keepCount 5
  // carried in the same request.
  const std::string before = testing::ReadFile(DataPath("quelvo_backup_config.json"));
  // A blank password in the request is not a new password. The stored "abc" is used instead, and
  // it is too short.
  reply = service_->SaveBackupConfig({{"enabled", true}, {"keepCount", 5}, {"passphrase", "  "}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(Error(reply), message);
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_backup_config.json")), before);

  reply = service_->SaveBackupConfig({{"enabled", true}, {"passphrase", "abcd"}});
  EXPECT_EQ(reply.status, 200) << "a new password in the same save is enough";
  // The interval hourly comes from the stored file, so the next run is kFixedNow + 3600.
  EXPECT_EQ(StoredConfig()["nextBackupEpoch"], kFixedNow + 3600);
}

// A password stored as plain text is accepted as it is on load. Any later save rewrites it in
// protected form, even a save that does not touch the password.
TEST_F(BackupConfigTest, PlainPasswordFromAnOlderFileIsUsedAndProtectedOnTheNextSave) {
  WriteConfig({{"passphrase", "plain-old-pass"}, {"keepCount", 4}});
  EXPECT_EQ(LoadBackupConfig(*manager_).passphrase, "plain-old-pass");
  ASSERT_EQ(service_->SaveBackupConfig({{"interval", "6hours"}}).status, 200);
  Json stored = StoredConfig();
  EXPECT_TRUE(StartsWith(stored["passphrase"].get<std::string>(), "QLVSEC1:"));
  // Keys the save left out survive the rewrite.
  EXPECT_EQ(stored["keepCount"], 4);
  EXPECT_EQ(LoadBackupConfig(*manager_).passphrase, "plain-old-pass");
}

// The notification switch is stored in the integration settings rather than the backup config
// file, and status reads it back from there.
TEST_F(BackupConfigTest, NotificationSwitchIsKeptInTheIntegrationSettings) {
  ASSERT_EQ(service_->SaveBackupConfig({{"notificationsEnabled", false}}).status, 200);
  EXPECT_EQ(LoadIntegrations(*manager_)["notificationsEnabled"], false);
  EXPECT_EQ(Body(service_->BackupStatus())["config"]["notificationsEnabled"], false);

  // A non-boolean value is ignored, so the earlier false remains.
  ASSERT_EQ(service_->SaveBackupConfig({{"notificationsEnabled", "yes"}}).status, 200);
  EXPECT_EQ(LoadIntegrations(*manager_)["notificationsEnabled"], false) << "not a boolean";
}

// Copies come from the local backups folder and the configured network folder. Only regular files
// with the copy extension, in any letter case, are listed, so notes.txt and the directory named
// like a copy are skipped. A copy whose name does not start with this application's slug is listed
// but marked as not matching; the slug comparison ignores case.
TEST_F(BackupConfigTest, StatusListsCopiesOfBothFoldersNewestFirst) {
  const std::string drive = base_ / "drive";
  testing::WriteFile(BackupsFolder() + "/hr-payroll-system_20260101_080000.qlvbkp", "12345");
  testing::WriteFile(BackupsFolder() + "/HR-PAYROLL-SYSTEM_20260102_080000.QLVBKP", "1");
  testing::WriteFile(BackupsFolder() + "/other-app_20260103_080000.qlvbkp", "12");
  testing::WriteFile(BackupsFolder() + "/notes.txt", "not a copy");
  fs::create_directories(BackupsFolder() + "/folder.qlvbkp");
  testing::WriteFile(drive + "/hr-payroll-system_20251231_235959.qlvbkp", "123");
  ASSERT_EQ(service_->SaveBackupConfig({{"networkFolder", drive}}).status, 200);

  Json backups = Body(service_->BackupStatus())["backups"];
  // Four copies: three local and one on the drive. The drive copy is written last yet expected
  // last, so the order follows the timestamps in the file names, not the write order.
  ASSERT_EQ(backups.size(), 4u) << backups.dump(2);
  struct Row {
    const char* file;
    const char* location;
    bool matches;
    int size;
  } rows[] = {{"other-app_20260103_080000.qlvbkp", "On This Device", false, 2},
              {"HR-PAYROLL-SYSTEM_20260102_080000.QLVBKP", "On This Device", true, 1},
              {"hr-payroll-system_20260101_080000.qlvbkp", "On This Device", true, 5},
              {"hr-payroll-system_20251231_235959.qlvbkp", "Your Drive / Shared Folder", true, 3}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_EQ(backups[i]["fileName"], rows[i].file);
    EXPECT_EQ(backups[i]["location"], rows[i].location);
    EXPECT_EQ(backups[i]["matchesApp"], rows[i].matches);
    EXPECT_EQ(backups[i]["sizeBytes"], rows[i].size);
    // Only the 19-character shape of modifiedAt is checked, since file write times are not under
    // the fixed clock.
    EXPECT_EQ(backups[i]["modifiedAt"].get<std::string>().size(), 19u);
  }
  EXPECT_EQ(backups[0]["fullPath"], BackupsFolder() + "/other-app_20260103_080000.qlvbkp");

  // The same folder written differently is listed once.
  ASSERT_EQ(service_->SaveBackupConfig({{"networkFolder", BackupsFolder() + "/./"}}).status, 200);
  EXPECT_EQ(Body(service_->BackupStatus())["backups"].size(), 3u);
}

}  // namespace
}  // namespace hrp
