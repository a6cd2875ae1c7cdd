// The backup configuration (quelvo_backup_config.json in the data folder): whether automatic
// backups run and how often, where copies go, the cloud account, the backup password and the
// result of the last run. The password is a secret member, kept protected at rest.
//
// TBackupConfig is plain data read with the type rule (a member of another JSON type takes its
// default); LoadBackupConfig and SaveBackupConfigFile take the manager lock themselves, and a
// read-modify-write must hold it across both. Thread-safe in that sense.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "suite/core/data_files.h"

namespace hrp {

class TQuelvoManager;

inline constexpr char kBackupConfigFile[] = "quelvo_backup_config.json";
inline constexpr int64_t kDefaultKeepCount = 30;
inline constexpr int64_t kMinKeepCount = 3;
inline constexpr int64_t kMaxKeepCount = 365;
// A password must have at least this many characters before anything is sealed with it.
inline constexpr size_t kMinPasswordChars = 4;

struct TBackupConfig {
  bool enabled = false;
  std::string interval = "daily";
  std::string local_folder;  // empty stands for the default folder
  std::string network_folder;
  bool remote_cloud_enabled = false;
  std::string cloud_email;
  std::string last_cloud_backup_at;
  std::string passphrase;  // the plain password (the file holds it protected)
  int64_t keep_count = kDefaultKeepCount;
  std::string last_backup_at;
  std::string last_backup_status = "never";
  std::string last_backup_message;
  std::string last_backup_file;
  int64_t next_backup_epoch = 0;
};

// The members the file keeps protected.
const std::vector<SecretMember>& BackupConfigSecrets();

// Seconds between automatic runs: "hourly" 3600, "6hours" 21600, "weekly" 604800, "daily" and
// anything else 86400 (compared trimmed and lower-cased).
int64_t IntervalSeconds(std::string_view interval);

// The interval trimmed and lower-cased, anything but the four known words becoming "daily".
std::string NormalizeInterval(std::string_view interval);

// Number of characters (not bytes) of UTF-8 text, so a password of four accented letters counts
// as four.
size_t Utf8Length(std::string_view text);

// True when the trimmed password has at least kMinPasswordChars characters.
bool PasswordLongEnough(std::string_view password);

// The configuration from a stored object, each missing or mistyped member taking its default.
// `default_local_folder` fills an absent localFolder.
TBackupConfig BackupConfigFromJson(const Json& stored, const std::string& default_local_folder);
// The object written to the file, members in their fixed order.
Json BackupConfigToJson(const TBackupConfig& config);

// Reads the file (defaults when it is missing or not an object). Takes the manager lock.
TBackupConfig LoadBackupConfig(const TQuelvoManager& manager);
// Writes the file whole, the password protected. False (with `error`) when it could not be
// written; the password is then never written in the clear. Takes the manager lock.
bool SaveBackupConfigFile(const TQuelvoManager& manager, const TBackupConfig& config,
                          std::string* error = nullptr);

// The application folder + "backups": where copies go unless the user chose another folder.
std::string DefaultBackupFolder(const TQuelvoManager& manager);

}  // namespace hrp
