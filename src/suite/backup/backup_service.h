// TBackupService: the backup operations of the suite — status and configuration, runs (manual
// and scheduled), download, restore, the folder picker and the remote cloud vault. One per
// manager, created by RegisterBackupServices and kept alive by the routes that use it.
//
// Thread-safe. The configuration is read and written under the manager lock; packing, writing,
// uploading and restoring run without it, so a manual run may go on beside a scheduled one.
// Databases are copied and restored inside the host's with_store, under the API lock, so no
// payroll route writes meanwhile; the manager lock is never held while calling it.
#pragma once

#include <string>

#include "suite/backup/backup_config.h"
#include "suite/core/suite_host.h"
#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// The inputs of one run; empty texts fall back to the stored configuration.
struct TRunBackupRequest {
  std::string passphrase;
  std::string local_folder;
  std::string network_folder;
  std::string cloud_email;
  bool scheduled = false;
  bool want_bytes = false;  // hand the whole copy back as dataBase64
  bool upload = false;      // upload even when remote cloud is off in the configuration
};

struct TCloudUpload {
  bool ok = false;
  std::string error;
};

class TBackupService {
 public:
  TBackupService(TQuelvoManager& manager, TSuiteHost host);

  // GET backup/status: ok, config, backups, detectedDrives.
  SuiteReply BackupStatus();
  // POST backup/config.
  SuiteReply SaveBackupConfig(const Json& body);
  // POST backup/run-now, and the scheduler with only `scheduled` set.
  SuiteReply RunBackup(const TRunBackupRequest& request);
  // GET backup/download?file=...&source=...
  SuiteReply DownloadBackup(const std::string& file, const std::string& source);
  // POST backup/restore (passphrase, dataBase64, filePath), and the cloud restore.
  SuiteReply RestoreBackup(const Json& body);
  // POST backup/pick-folder.
  SuiteReply PickBackupFolder(const Json& body);
  // The scheduler's check, every 20 s: starts a run when one is due.
  void ScheduledBackupCheck();

  // The remote cloud vault.
  TCloudUpload UploadCloudCopy(const std::string& file_name, const std::string& cloud_email,
                               const std::string& password, const std::string& copy_bytes);
  SuiteReply CloudBackupStatus(const Json& body);
  SuiteReply RestoreCloudBackup(const Json& body);
  SuiteReply DeleteCloudBackup(const Json& body);

  // Sha256Hex of the vault label, the slug, the identity (the e-mail, else the machine id) and
  // the trimmed password.
  std::string VaultProof(const std::string& cloud_email, const std::string& password) const;

 private:
  Json StatusDocument();
  // Runs `work` under the API lock when the engine offers it (always, in the product).
  void WithStore(const std::function<void()>& work) const;
  // Records the result of a run in the configuration.
  void RecordRun(const TRunBackupRequest& given, const std::string& resolved_local,
                 const std::string& resolved_email, const std::string& status,
                 const std::string& message, const std::string& local_path, bool cloud_saved);
  void Notice(const std::string& title_suffix, const std::string& message, const std::string& kind);
  std::string DataFolder() const;

  TQuelvoManager& manager_;
  const TSuiteHost host_;
};

}  // namespace hrp
