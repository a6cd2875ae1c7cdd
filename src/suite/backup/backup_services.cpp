/*
 * Wires one shared TBackupService into the manager: each backup route becomes a handler that
 * forwards its SuiteCall to a service method and stores the returned reply, and the scheduler hook
 * calls the same service's check. Every handler and the hook hold their own copy of the shared
 * pointer, so the service lives as long as any of them.
 */
#include "suite/backup/backup_services.h"

#include <memory>

#include "suite/backup/backup_destinations.h"
#include "suite/backup/backup_service.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"

namespace hrp {

// The picker's work is done by PickBackupFolderReply; the service only wraps its JSON in a reply.
SuiteReply TBackupService::PickBackupFolder(const Json& body) {
  SuiteReply reply;
  SendSuiteJson(reply, PickBackupFolderReply(body));
  return reply;
}

void RegisterBackupServices(TQuelvoManager& manager, const TSuiteHost& host) {
  // Shared by the routes and the scheduler hook, which the manager keeps as long as it lives.
  auto service = std::make_shared<TBackupService>(manager, host);
  using Operation = std::function<SuiteReply(TBackupService&, const SuiteCall&)>;
  // Captured by reference but only called inside this function; each handler copies service and
  // operation by value, so nothing refers to this stack frame later.
  auto route = [&](const char* method, const char* path, Operation operation) {
    manager.AddRoute(
        method, path,
        [service, operation](TQuelvoManager&, const SuiteCall& call, SuiteReply& reply) {
          reply = operation(*service, call);
        });
  };

  route("GET", "backup/status",
        [](TBackupService& s, const SuiteCall&) { return s.BackupStatus(); });
  route("GET", "backup/download", [](TBackupService& s, const SuiteCall& call) {
    return s.DownloadBackup(QueryValue(call.request.query, "file"),
                            QueryValue(call.request.query, "source"));
  });
  route("POST", "backup/config",
        [](TBackupService& s, const SuiteCall& call) { return s.SaveBackupConfig(call.body); });
  route("POST", "backup/pick-folder",
        [](TBackupService& s, const SuiteCall& call) { return s.PickBackupFolder(call.body); });
  // The one route that builds a run request from the body. scheduled stays false, so the alert
  // reads "Backup Saved", and blank texts fall back to the stored values inside RunBackup.
  route("POST", "backup/run-now", [](TBackupService& s, const SuiteCall& call) {
    TRunBackupRequest request;
    request.upload = BoolMember(call.body, "uploadToCloud", false);
    request.cloud_email = TextMember(call.body, "cloudEmail");
    request.want_bytes = BoolMember(call.body, "downloadBase64", false);
    request.network_folder = TextMember(call.body, "networkFolder");
    request.local_folder = TextMember(call.body, "localFolder");
    request.passphrase = TextMember(call.body, "passphrase");
    return s.RunBackup(request);
  });
  route("POST", "backup/restore",
        [](TBackupService& s, const SuiteCall& call) { return s.RestoreBackup(call.body); });
  route("POST", "backup/cloud/status",
        [](TBackupService& s, const SuiteCall& call) { return s.CloudBackupStatus(call.body); });
  route("POST", "backup/cloud/restore",
        [](TBackupService& s, const SuiteCall& call) { return s.RestoreCloudBackup(call.body); });
  route("POST", "backup/cloud/delete",
        [](TBackupService& s, const SuiteCall& call) { return s.DeleteCloudBackup(call.body); });

  manager.SetScheduledBackupCheck([service](TQuelvoManager&) { service->ScheduledBackupCheck(); });
}

}  // namespace hrp
