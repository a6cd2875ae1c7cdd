// Automatic backups (the scheduler's check and its hook on the manager), the drive folders
// offered to the user, and the folder dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "backup_fixture.h"
#include "platform/folder_picker.h"
#include "suite/backup/backup_destinations.h"
#include "suite/backup/backup_files.h"
#include "suite/backup/backup_services.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

using ScheduledBackupTest = BackupServiceTest;

// A next time of zero, a negative value, exactly now and one second before now all count as due,
// and after the run the next time is set 86400 seconds after now.
TEST_F(ScheduledBackupTest, PastOrUnsetNextTimeRunsAtOnceAndMovesTheNextTimeFirst) {
  for (int64_t next : {int64_t{0}, int64_t{-5}, int64_t{kFixedNow}, int64_t{kFixedNow - 1}}) {
    SCOPED_TRACE(next);
    // The folder is cleared each round so the set check sees only this round's copy, which has the
    // same name every round because the clock is fixed.
    fs::remove_all(BackupsFolder());
    WriteConfig({{"enabled", true}, {"passphrase", kPassword}, {"nextBackupEpoch", next}});

    service_->ScheduledBackupCheck();

    EXPECT_EQ(FilesIn(BackupsFolder()), std::set<std::string>{BackupCopyName(kSlug, kFixedNow)});
    TBackupConfig config = LoadBackupConfig(*manager_);
    EXPECT_EQ(config.next_backup_epoch, kFixedNow + 86400);
    EXPECT_EQ(config.last_backup_status, "ok");
  }
  // Notifications pile up across the rounds; only the first is checked, and scheduled runs use a
  // title of their own.
  Json alerts = Notifications();
  EXPECT_EQ(alerts[0]["title"], std::string(kAppName) + " Scheduled Backup Saved");
  EXPECT_EQ(alerts[0]["kind"], "backup");
}

// In each case the check must write no copy and leave the config unchanged. The case with enabled
// as the text "true" shows that only a JSON boolean switches backups on.
TEST_F(ScheduledBackupTest, NothingRunsWhenOffNotYetDueOrThePasswordIsTooShort) {
  struct Case {
    const char* name;
    Json config;
  } cases[] = {
      {"switched off", {{"enabled", false}, {"passphrase", kPassword}, {"nextBackupEpoch", 0}}},
      {"due in a second",
       {{"enabled", true}, {"passphrase", kPassword}, {"nextBackupEpoch", kFixedNow + 1}}},
      {"three-character password",
       {{"enabled", true}, {"passphrase", "abc"}, {"nextBackupEpoch", 0}}},
      {"blank-padded short password",
       {{"enabled", true}, {"passphrase", "  abc  "}, {"nextBackupEpoch", 0}}},
      {"enabled as text", {{"enabled", "true"}, {"passphrase", kPassword}, {"nextBackupEpoch", 0}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    WriteConfig(row.config);
    // The raw text of the file is compared, so even rewriting the same values would fail the test.
    const std::string before = testing::ReadFile(DataPath("quelvo_backup_config.json"));
    service_->ScheduledBackupCheck();
    EXPECT_TRUE(FilesIn(BackupsFolder()).empty());
    EXPECT_EQ(testing::ReadFile(DataPath("quelvo_backup_config.json")), before);
  }
}

// Interval words are matched regardless of case. monthly gives 86400 seconds, the same as a config
// with no interval in the first test.
TEST_F(ScheduledBackupTest, IntervalWordSetsTheNextTime) {
  struct Case {
    const char* interval;
    int64_t seconds;
  } cases[] = {{"HOURLY", 3600}, {"6hours", 21600}, {"weekly", 604800}, {"monthly", 86400}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.interval);
    WriteConfig({{"enabled", true},
                 {"passphrase", kPassword},
                 {"interval", row.interval},
                 {"nextBackupEpoch", 0}});
    service_->ScheduledBackupCheck();
    EXPECT_EQ(LoadBackupConfig(*manager_).next_backup_epoch, kFixedNow + row.seconds);
  }
}

// After registration the manager's own scheduled check performs a backup, so the service's check
// is reached through the manager.
TEST_F(ScheduledBackupTest, RegistrationHandsTheCheckToTheManagersScheduler) {
  RegisterBackupServices(*manager_, TSuiteHost{});
  WriteConfig({{"enabled", true}, {"passphrase", kPassword}, {"nextBackupEpoch", 0}});

  manager_->RunScheduledBackupCheck();

  EXPECT_EQ(FilesIn(BackupsFolder()).size(), 1u);
}

// Known folder names directly under HOME are detected, and only directories count. A second name
// that links to a folder already found is not offered again, and each drive gets a backup path
// under its root. A trailing slash on HOME gives the same paths.
TEST_F(ScheduledBackupTest, DrivesFoundInTheHomeFolderAreOfferedOnce) {
  const std::string home = base_ / "home";
  fs::create_directories(home + "/Google Drive");
  fs::create_directory_symlink(home + "/Google Drive", home + "/GoogleDrive");
  fs::create_directories(home + "/Dropbox");
  fs::create_directories(home + "/pCloudDrive");
  testing::WriteFile(home + "/Nextcloud", "a file, not a folder");

  for (const std::string& value : {home, home + "/"}) {
    SCOPED_TRACE(value);
    ScopedEnv set_home("HOME", value);
    Json drives = DetectDrives(kSlug);
    Json expected = Json::array();
    for (auto [label, folder] :
         {std::pair{"Google Drive", "Google Drive"}, std::pair{"Dropbox", "Dropbox"},
          std::pair{"pCloud Drive", "pCloudDrive"}}) {
      std::string root = home + "/" + folder;
      expected.push_back(
          {{"name", label}, {"path", root + "/Quelvo Backups/hr-payroll-system"}, {"root", root}});
    }
    EXPECT_EQ(drives, expected);
  }
  // The status reply offers the same three drives.
  EXPECT_EQ(Body(service_->BackupStatus())["detectedDrives"].size(), 3u);

  ScopedEnv no_home("HOME", std::nullopt);
  // With HOME unset, no drives are found and the result is still an empty array.
  EXPECT_EQ(DetectDrives(kSlug), Json::array());
}

// Fake dialog programs on a PATH of their own: each records its arguments and answers as told.
class FolderPickerTest : public ::testing::Test {
 protected:
  // Each fake writes its arguments, one per line, to a .args file named after the program before
  // running the given body, so tests can check both what was passed and how the answer is read.
  void Install(const std::string& program, const std::string& script_body) {
    std::string path = bin_ / program;
    testing::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + bin_.path() + "/" + program +
                                 ".args'\n" + script_body + "\n");
    chmod(path.c_str(), 0755);
  }
  std::string Args(const std::string& program) {
    return testing::ReadFile(bin_ / (program + ".args"));
  }

  testing::TempDir bin_;
  testing::TempDir folders_;
  // PATH holds only the temporary bin folder, so only the fakes installed there can be found.
  ScopedEnv path_{"PATH", bin_.path()};
};

TEST_F(FolderPickerTest, ChosenFolderIsTheReplyAndTheStartFolderIsPassedWhenItExists) {
  Install("zenity",
          "echo 'Gtk-Message: 10:00:00.000: GtkDialog mapped without a transient parent.'\n"
          "echo '/media/usb/Payroll Backups'");
  // The start folder is trimmed, and output lines that are not a path, such as the message line,
  // are ignored when the reply is read.
  Json reply = PickBackupFolderReply({{"initialPath", " " + folders_.path() + " "}});
  EXPECT_EQ(reply, (Json{{"ok", true}, {"path", "/media/usb/Payroll Backups"}}));
  // For an existing start folder the dialog receives it in --filename, with a trailing slash
  // added.
  EXPECT_EQ(Args("zenity"),
            "--file-selection\n--directory\n--title=Choose Backup Folder (Google Drive, OneDrive, "
            "Dropbox, USB or PC Folder)\n--filename=" +
                folders_.path() + "/\n");

  // A start folder that does not exist opens the dialog at its own default place.
  PickBackupFolderReply({{"initialPath", folders_ / "missing"}});
  EXPECT_EQ(Args("zenity").find("--filename"), std::string::npos);
}

TEST_F(FolderPickerTest, CancelledClosedOrMissingDialogGivesCancelled) {
  const Json cancelled = {{"ok", false}, {"cancelled", true}};
  EXPECT_EQ(PickBackupFolderReply(Json::object()), cancelled) << "no dialog program at all";

  // An exit status of 1, output that is not a path and the absence of any dialog program all give
  // the same cancelled reply.
  Install("zenity", "exit 1");
  EXPECT_EQ(PickBackupFolderReply(Json::object()), cancelled) << "cancelled";
  Install("zenity", "echo 'not a folder'");
  EXPECT_EQ(PickBackupFolderReply(Json::object()), cancelled) << "no path printed";
  Install("zenity", "/bin/sleep 5; echo /late");
  // With the given limit, PickFolder gives up on the five-second fake and returns no folder.
  EXPECT_EQ(platform::PickFolder("t", "", 200), std::nullopt) << "time limit";
}

// With no zenity fake installed, kdialog is used instead; it receives the title and the start
// folder as separate arguments, with no trailing slash.
TEST_F(FolderPickerTest, KdialogIsUsedWhenZenityIsAbsent) {
  Install("kdialog", "echo /home/owner/Dropbox");
  Json reply = PickBackupFolderReply({{"initialPath", folders_.path()}});
  EXPECT_EQ(reply, (Json{{"ok", true}, {"path", "/home/owner/Dropbox"}}));
  EXPECT_EQ(Args("kdialog"),
            "--title\nChoose Backup Folder (Google Drive, OneDrive, Dropbox, USB or PC "
            "Folder)\n--getexistingdirectory\n" +
                folders_.path() + "\n");
}

}  // namespace
}  // namespace hrp
