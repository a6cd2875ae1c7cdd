/*
 * Converts the stored backup settings JSON to TBackupConfig and back, resolves the schedule
 * interval, checks the password length, and loads or saves the config file while holding the
 * manager's lock. The passphrase member is named in the secret list handed to the manager's
 * LoadDataFile and SaveDataFile. A missing file, and each missing member, take the defaults
 * written in BackupConfigFromJson.
 */
#include "suite/backup/backup_config.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_text.h"

namespace hrp {

const std::vector<SecretMember>& BackupConfigSecrets() {
  // Built once on first call and shared by load and save, so both name the same secret member.
  static const std::vector<SecretMember> kSecrets = {{"passphrase", false}};
  return kSecrets;
}

// A trimmed, lowercased known word is kept, so " Weekly " becomes "weekly"; anything else, empty
// included, becomes "daily".
std::string NormalizeInterval(std::string_view interval) {
  std::string word = ToLowerAscii(Trim(interval));
  if (word == "hourly" || word == "6hours" || word == "daily" || word == "weekly") return word;
  return "daily";
}

// It normalizes first, so an unknown word gets the daily 86400 seconds; "6hours" is 6 × 3600 =
// 21600.
int64_t IntervalSeconds(std::string_view interval) {
  std::string word = NormalizeInterval(interval);
  if (word == "hourly") return 3600;
  if (word == "6hours") return 21600;
  if (word == "weekly") return 604800;
  return 86400;
}

// Counts every byte that is not a continuation byte, so "é" (two bytes) counts as one character.
size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    // Continuation bytes (10xxxxxx) belong to the character before them.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Leading and trailing blanks are trimmed before counting, so spaces round a short password do not
// lift it over the minimum.
bool PasswordLongEnough(std::string_view password) {
  return Utf8Length(Trim(password)) >= kMinPasswordChars;
}

// The interval is stored as read, not normalized; IntervalSeconds normalizes it when used.
TBackupConfig BackupConfigFromJson(const Json& stored, const std::string& default_local_folder) {
  TBackupConfig config;
  config.enabled = BoolMember(stored, "enabled", false);
  config.interval = TextMember(stored, "interval", "daily");
  config.local_folder = TextMember(stored, "localFolder", default_local_folder);
  config.network_folder = TextMember(stored, "networkFolder");
  config.remote_cloud_enabled = BoolMember(stored, "remoteCloudEnabled", false);
  config.cloud_email = TextMember(stored, "cloudEmail");
  config.last_cloud_backup_at = TextMember(stored, "lastCloudBackupAt");
  config.passphrase = TextMember(stored, "passphrase");
  config.keep_count = IntMember(stored, "keepCount", kDefaultKeepCount);
  config.last_backup_at = TextMember(stored, "lastBackupAt");
  config.last_backup_status = TextMember(stored, "lastBackupStatus", "never");
  config.last_backup_message = TextMember(stored, "lastBackupMessage");
  config.last_backup_file = TextMember(stored, "lastBackupFile");
  config.next_backup_epoch = IntMember(stored, "nextBackupEpoch", 0);
  return config;
}

// Writes the same member names BackupConfigFromJson reads, so a save followed by a load returns
// the same values.
Json BackupConfigToJson(const TBackupConfig& config) {
  Json out = Json::object();
  out["enabled"] = config.enabled;
  out["interval"] = config.interval;
  out["localFolder"] = config.local_folder;
  out["networkFolder"] = config.network_folder;
  out["remoteCloudEnabled"] = config.remote_cloud_enabled;
  out["cloudEmail"] = config.cloud_email;
  out["lastCloudBackupAt"] = config.last_cloud_backup_at;
  out["passphrase"] = config.passphrase;
  out["keepCount"] = config.keep_count;
  out["lastBackupAt"] = config.last_backup_at;
  out["lastBackupStatus"] = config.last_backup_status;
  out["lastBackupMessage"] = config.last_backup_message;
  out["lastBackupFile"] = config.last_backup_file;
  out["nextBackupEpoch"] = config.next_backup_epoch;
  return out;
}

// Plain concatenation with no separator added: a root of "/data/" gives "/data/backups".
std::string DefaultBackupFolder(const TQuelvoManager& manager) {
  return manager.root_folder() + "backups";
}

TBackupConfig LoadBackupConfig(const TQuelvoManager& manager) {
  // A recursive mutex lets a caller that already holds the manager lock call this too.
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  std::optional<Json> stored =
      manager.LoadDataFile(kBackupConfigFile, JsonKind::kObject, BackupConfigSecrets());
  // A missing or unreadable file gives an empty object, so every field takes its default.
  return BackupConfigFromJson(stored.value_or(Json::object()), DefaultBackupFolder(manager));
}

bool SaveBackupConfigFile(const TQuelvoManager& manager, const TBackupConfig& config,
                          std::string* error) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  // The error text, when given, comes from SaveDataFile.
  return manager.SaveDataFile(kBackupConfigFile, BackupConfigToJson(config), BackupConfigSecrets(),
                              error);
}

}  // namespace hrp
