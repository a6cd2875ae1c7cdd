// Backup status, configuration, runs and the scheduler's check.
#include <algorithm>
#include <ctime>
#include <exception>

#include "format/clock.h"
#include "suite/backup/atomic_file.h"
#include "suite/backup/backup_archive.h"
#include "suite/backup/backup_destinations.h"
#include "suite/backup/backup_encoding.h"
#include "suite/backup/backup_files.h"
#include "suite/backup/backup_packing.h"
#include "suite/backup/backup_service.h"
#include "suite/backup/database_snapshot.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/integration_settings.h"
#include "suite/outbound/notifications.h"

namespace hrp {
namespace {

// Refused with 422 when neither the request nor the stored configuration gives a password that
// PasswordLongEnough accepts, so nothing is packed or written.
constexpr char kPasswordTooShortForRun[] = "Enter a backup password of at least 4 characters.";
// SaveBackupConfig answers 422 with this and saves nothing when the merged configuration would be
// enabled without a usable password, so an enabled schedule is not stored without one.
constexpr char kPasswordNeededForSchedule[] =
    "Set a backup password (at least 4 characters) before turning on automatic backups.";
// Labels that ListBackups attaches to each listed copy, telling copies in the device folder from
// those in the drive folder.
constexpr char kOnThisDevice[] = "On This Device";
constexpr char kDriveLocation[] = "Your Drive / Shared Folder";

// WriteFileAtomic reports a folder it cannot create and raises on a failed write; a backup run
// reports both the same way, so a full or read-only disk is a message, never a failed request.
FileWriteResult WriteCopy(const std::string& path, const std::string& bytes) {
  try {
    return WriteFileAtomic(path, bytes);
  } catch (const std::exception& error) {
    // The exception text becomes the error field, so the run's message carries the system's own
    // reason.
    return FileWriteResult{false, error.what()};
  }
}

// A blank or whitespace-only local_folder means DefaultBackupFolder, so StatusDocument and
// RunBackup resolve to the same folder when none is stored.
std::string LocalFolderOf(const TBackupConfig& config, const TQuelvoManager& manager) {
  std::string folder = Trim(config.local_folder);
  return folder.empty() ? DefaultBackupFolder(manager) : folder;
}

// Chooses the summary of a run whose device copy was written. The cloud branch is tested before
// drive-only. Example: drive_saved false, cloud_saved true and name N give "Backup saved safely to
// Device & Remote Cloud (N).".
std::string RunMessage(const std::string& name, bool drive_saved, bool cloud_saved) {
  const char* prefix = drive_saved && cloud_saved ? "Backup saved safely to Device, Your Drive & "
                                                    "Remote Cloud ("
                       : cloud_saved              ? "Backup saved safely to Device & Remote Cloud ("
                       : drive_saved ? "Backup saved safely to Device & Your Drive folder ("
                                     : "Backup saved safely on this device (";
  return prefix + name + ").";
}

}  // namespace

TBackupService::TBackupService(TQuelvoManager& manager, TSuiteHost host)
    : manager_(manager), host_(std::move(host)) {}

// No separator is added, so root_folder must already end with one.
std::string TBackupService::DataFolder() const { return manager_.root_folder() + "data"; }

// When the host offers with_store, work runs inside it and the database handle it passes is
// ignored; otherwise work runs directly on the caller's thread.
void TBackupService::WithStore(const std::function<void()>& work) const {
  if (host_.with_store) {
    host_.with_store([&](THrPayrollDB&) { work(); });
  } else {
    work();
  }
}

// Alerts are best effort: a failure to record the notification is swallowed so it cannot change
// the outcome or reply of the caller.
void TBackupService::Notice(const std::string& title_suffix, const std::string& message,
                            const std::string& kind) {
  try {
    Notify(manager_, manager_.app_name() + title_suffix, message, false, kind);
  } catch (const std::exception&) {
    // The alert list could not be written; the reply still tells the user what happened.
  }
}

// Built only from the stored configuration, not from any request. The password itself is never
// placed in the document, only whether it is long enough and a fixed mask.
Json TBackupService::StatusDocument() {
  TBackupConfig config = LoadBackupConfig(manager_);
  bool notifications = NotificationsEnabled(manager_);
  const std::string local = LocalFolderOf(config, manager_);
  const std::string drive = Trim(config.network_folder);

  Json view = Json::object();
  view["enabled"] = config.enabled;
  view["interval"] = config.interval;
  view["localFolder"] = local;
  view["networkFolder"] = drive;
  view["remoteCloudEnabled"] = config.remote_cloud_enabled;
  view["cloudEmail"] = Trim(config.cloud_email);
  view["lastCloudBackupAt"] = config.last_cloud_backup_at;
  view["passphraseConfigured"] = PasswordLongEnough(config.passphrase);
  // The mask appears for any non-empty password, even one too short for passphraseConfigured to be
  // true.
  view["passphraseMask"] = config.passphrase.empty() ? "" : "********";
  view["keepCount"] = config.keep_count;
  view["lastBackupAt"] = config.last_backup_at;
  view["lastBackupStatus"] = config.last_backup_status;
  view["lastBackupMessage"] = config.last_backup_message;
  view["lastBackupFile"] = config.last_backup_file;
  // Blank when the schedule is off or no epoch is set, which matches SaveBackupConfig storing 0
  // while disabled.
  view["nextBackupAt"] =
      config.enabled && config.next_backup_epoch > 0
          ? FormatLocalTimestamp(static_cast<std::time_t>(config.next_backup_epoch))
          : "";
  view["notificationsEnabled"] = notifications;

  // Both folders feed one array. The drive folder is skipped when blank or when SameFolder says it
  // is the local folder, so a copy is not listed twice.
  Json backups = Json::array();
  ListBackups(local, kOnThisDevice, manager_.app_slug(), backups);
  if (!drive.empty() && !SameFolder(drive, local))
    ListBackups(drive, kDriveLocation, manager_.app_slug(), backups);

  Json doc = Json::object();
  doc["ok"] = true;
  doc["config"] = std::move(view);
  doc["backups"] = std::move(backups);
  doc["detectedDrives"] = DetectDrives(manager_.app_slug());
  return doc;
}

SuiteReply TBackupService::BackupStatus() {
  SuiteReply reply;
  SendSuiteJson(reply, StatusDocument());
  return reply;
}

// Applies a partial update under the manager lock: each key is used only when present with the
// expected JSON type, so absent or mistyped fields keep their stored values. A body that is not an
// object changes nothing but the rescheduling below.
SuiteReply TBackupService::SaveBackupConfig(const Json& body) {
  SuiteReply reply;
  {
    std::lock_guard<std::recursive_mutex> guard(manager_.lock());
    TBackupConfig config = LoadBackupConfig(manager_);
    auto has = [&](const char* key) { return body.is_object() && body.contains(key); };
    // Only ever called after has, so body[key] reads an existing member of an object.
    auto text = [&](const char* key) { return body[key].is_string(); };
    if (has("enabled") && body["enabled"].is_boolean()) config.enabled = body["enabled"];
    if (has("remoteCloudEnabled") && body["remoteCloudEnabled"].is_boolean())
      config.remote_cloud_enabled = body["remoteCloudEnabled"];
    if (has("interval") && text("interval"))
      config.interval = NormalizeInterval(body["interval"].get<std::string>());
    // A blank localFolder is stored as the default folder rather than as empty.
    if (has("localFolder") && text("localFolder")) {
      config.local_folder = Trim(body["localFolder"].get<std::string>());
      if (config.local_folder.empty()) config.local_folder = DefaultBackupFolder(manager_);
    }
    if (has("networkFolder") && text("networkFolder"))
      config.network_folder = Trim(body["networkFolder"].get<std::string>());
    if (has("cloudEmail") && text("cloudEmail"))
      config.cloud_email = ToLowerAscii(Trim(body["cloudEmail"].get<std::string>()));
    // A blank passphrase keeps the stored one, so the form can be saved without retyping it; this
    // route can never clear the password.
    if (has("passphrase") && text("passphrase")) {
      std::string password = Trim(body["passphrase"].get<std::string>());
      if (!password.empty()) config.passphrase = password;
    }
    // The value IntMember reads, with kDefaultKeepCount as its fallback argument, is clamped into
    // the allowed range before it is stored.
    if (has("keepCount")) {
      config.keep_count = std::clamp<int64_t>(IntMember(body, "keepCount", kDefaultKeepCount),
                                              kMinKeepCount, kMaxKeepCount);
    }
    // Checked on the merged configuration, so enabling with no new password succeeds when a long
    // enough one is already stored.
    if (config.enabled && !PasswordLongEnough(config.passphrase)) {
      SendSuiteError(reply, 422, kPasswordNeededForSchedule);
      return reply;
    }
    // Each save restarts the countdown from now, even when only an unrelated field changed.
    // Example: if IntervalSeconds gives 86400 and the save happens at epoch 1000, the next run is
    // due at 87400.
    config.next_backup_epoch =
        config.enabled ? static_cast<int64_t>(Now()) + IntervalSeconds(config.interval) : 0;
    std::string error;
    if (!SaveBackupConfigFile(manager_, config, &error)) {
      SendSuiteError(reply, 500, error);
      return reply;
    }
    // Notifications live in the integration settings and are saved after the backup configuration,
    // so if this second save fails the backup changes are already stored while the reply is 500.
    if (has("notificationsEnabled") && body["notificationsEnabled"].is_boolean()) {
      Json settings = LoadIntegrations(manager_);
      settings["notificationsEnabled"] = body["notificationsEnabled"].get<bool>();
      if (!SaveIntegrations(manager_, settings, &error)) {
        SendSuiteError(reply, 500, error);
        return reply;
      }
    }
  }
  // Called after the lock is released at the end of the block; BackupStatus reloads everything
  // from disk.
  return BackupStatus();
}

// Reloads the configuration under the lock rather than reusing the copy RunBackup read, so changes
// saved during a run are kept. Only inputs the request gave explicitly become the stored values.
void TBackupService::RecordRun(const TRunBackupRequest& given, const std::string& resolved_local,
                               const std::string& resolved_email, const std::string& status,
                               const std::string& message, const std::string& local_path,
                               bool cloud_saved) {
  std::lock_guard<std::recursive_mutex> guard(manager_.lock());
  TBackupConfig config = LoadBackupConfig(manager_);
  if (!Trim(given.passphrase).empty()) config.passphrase = Trim(given.passphrase);
  // The resolved values are stored, that is what the run actually used, already trimmed and
  // lowercased.
  if (!Trim(given.local_folder).empty()) config.local_folder = resolved_local;
  if (!Trim(given.network_folder).empty()) config.network_folder = Trim(given.network_folder);
  if (!Trim(given.cloud_email).empty()) config.cloud_email = resolved_email;
  const std::time_t now = Now();
  if (cloud_saved) config.last_cloud_backup_at = FormatLocalTimestamp(now);
  config.last_backup_at = FormatLocalTimestamp(now);
  config.last_backup_status = status;
  config.last_backup_message = message;
  config.last_backup_file = local_path;
  // The next run counts from the end of this one, so a manual run also pushes the schedule back.
  if (config.enabled) config.next_backup_epoch = now + IntervalSeconds(config.interval);
  // A result that cannot be recorded must not turn a saved copy into a failed run.
  SaveBackupConfigFile(manager_, config);
}

// Resolves each input from the request, else from the configuration, refuses a short password,
// then packs, seals and writes the device copy, which must succeed. The drive copy and the upload
// after it can only lower the status to warning. No lock is held while packing, writing or
// uploading.
SuiteReply TBackupService::RunBackup(const TRunBackupRequest& request) {
  SuiteReply reply;
  TBackupConfig config = LoadBackupConfig(manager_);
  const std::string given_password = Trim(request.passphrase);
  const std::string password = given_password.empty() ? Trim(config.passphrase) : given_password;
  std::string local = Trim(request.local_folder);
  if (local.empty()) local = LocalFolderOf(config, manager_);
  std::string drive = Trim(request.network_folder);
  if (drive.empty()) drive = Trim(config.network_folder);
  std::string email = Trim(request.cloud_email);
  if (email.empty()) email = config.cloud_email;
  email = ToLowerAscii(Trim(email));
  // A request can add an upload but cannot turn off one the configuration enables.
  const bool upload = request.upload || config.remote_cloud_enabled;

  if (!PasswordLongEnough(password)) {
    SendSuiteError(reply, 422, kPasswordTooShortForRun);
    return reply;
  }

  const std::time_t now = Now();
  TArchiveIdentity identity{manager_.app_slug(), manager_.app_name(), TQuelvoManager::kVersion,
                            FormatLocalTimestamp(now), manager_.machine_id()};
  // BuildBackupArchive calls back with each database path; the snapshot runs inside WithStore so
  // no payroll route writes during the copy, and an empty optional is returned when
  // SnapshotDatabase gives none.
  TPackedArchive packed =
      BuildBackupArchive(identity, DataFolder(), [this](const std::string& path) {
        std::optional<std::string> bytes;
        WithStore([&] { bytes = SnapshotDatabase(path, manager_.UpdatesFolder()); });
        return bytes;
      });
  // These sealed bytes go to every destination, including the cloud, so the vault receives only
  // the sealed copy.
  const std::string copy = SealBackup(packed.text, password);
  const std::string name = BackupCopyName(manager_.app_slug(), now);
  const std::string local_path = JoinPath(local, name);

  FileWriteResult local_write = WriteCopy(local_path, copy);
  // A failed device write ends the run with 500: no drive copy, upload or pruning. The failure is
  // still recorded for the status page, but next_backup_epoch is left as it was.
  if (!local_write.ok) {
    {
      std::lock_guard<std::recursive_mutex> guard(manager_.lock());
      TBackupConfig latest = LoadBackupConfig(manager_);
      latest.last_backup_at = LocalTimestamp();
      latest.last_backup_status = "error";
      latest.last_backup_message = "Local folder write failed: " + local_write.error;
      SaveBackupConfigFile(manager_, latest);
    }
    Notice(" Backup Failed", "Could not save backup to " + local + ": " + local_write.error,
           "error");
    SendSuiteError(reply, 500,
                   "Could not save backup to " + local + " (" + local_write.error + ").");
    return reply;
  }
  // Pruning follows the write, so the new copy counts toward keep_count, which comes from the
  // configuration read at the start of the run.
  PruneBackups(local, manager_.app_slug(), config.keep_count);

  bool drive_saved = false;
  std::string drive_path;
  std::string drive_error;
  // A drive failure is not fatal; its error text is kept for the warning message.
  if (!drive.empty()) {
    FileWriteResult drive_write = WriteCopy(JoinPath(drive, name), copy);
    if (drive_write.ok) {
      drive_saved = true;
      drive_path = JoinPath(drive, name);
      PruneBackups(drive, manager_.app_slug(), config.keep_count);
    } else {
      drive_error = drive_write.error;
    }
  }

  TCloudUpload cloud;
  if (upload) cloud = UploadCloudCopy(name, email, password, copy);

  std::string status = "ok";
  std::string message;
  // Example: a drive set but unreachable with error E gives status warning and "Saved on this
  // device (N), but your Drive / shared folder was unreachable: E"; with no drive, or a saved one,
  // RunMessage supplies the summary.
  if (drive.empty() || drive_saved) {
    message = RunMessage(name, drive_saved, cloud.ok);
  } else {
    status = "warning";
    message = "Saved on this device (" + name +
              "), but your Drive / shared folder was unreachable: " + drive_error;
  }
  // A failed upload with an error text appends a note and sets warning; one without text leaves
  // status and message as they were.
  if (upload && !cloud.ok && !cloud.error.empty()) {
    status = "warning";
    message += " Remote Cloud note: " + cloud.error;
  }

  RecordRun(request, local, email, status, message, local_path, cloud.ok);
  Notice(request.scheduled ? " Scheduled Backup Saved" : " Backup Saved", message, "backup");

  Json body = Json::object();
  body["ok"] = true;
  body["fileName"] = name;
  body["localPath"] = local_path;
  body["networkPath"] = drive_path;
  body["networkSaved"] = drive_saved;
  body["cloudSaved"] = cloud.ok;
  body["cloudError"] = cloud.error;
  body["packedFiles"] = packed.packed_files;
  body["sizeBytes"] = static_cast<int64_t>(copy.size());
  body["status"] = status;
  body["message"] = message;
  // Only when want_bytes is set, which the scheduler's request never does.
  if (request.want_bytes) body["dataBase64"] = Base64Encode(copy);
  SendSuiteJson(reply, body);
  return reply;
}

// Decides under the lock whether a run is due and reserves it by saving the next epoch; the run
// then happens after the lock is released, through RunBackup with every other field empty, so all
// inputs come from the configuration.
void TBackupService::ScheduledBackupCheck() {
  bool due = false;
  {
    std::lock_guard<std::recursive_mutex> guard(manager_.lock());
    const std::time_t now = Now();
    TBackupConfig config = LoadBackupConfig(manager_);
    if (config.enabled && PasswordLongEnough(config.passphrase) &&
        (config.next_backup_epoch < 1 || config.next_backup_epoch <= now)) {
      config.next_backup_epoch = now + IntervalSeconds(config.interval);
      // Moved forward before the run, so a failing run waits for the next interval instead of
      // starting again every 20 s; a configuration that cannot be saved runs nothing for that
      // same reason.
      due = SaveBackupConfigFile(manager_, config);
    }
  }
  if (!due) return;
  TRunBackupRequest scheduled;
  scheduled.scheduled = true;
  RunBackup(scheduled);
}

}  // namespace hrp
