// TQuelvoManager: the suite layer in front of the payroll API. One per process, owned by the API
// server thread. It carries the application's identity, the suite folders and JSON data files,
// the machine identifier and LAN address, the update state, the staff session table, the suite
// route table and the information document, and the two suite threads (the one-shot background
// thread and the backup scheduler).
//
// Areas built on top of the core (backups, outbound services, messaging, records) plug in from
// the API layer through registration points: AddRoute for rows of the /api/quelvo/ table,
// SetInfoMember for their member of the information document, and the status-check and
// scheduled-backup hooks the threads call.
//
// Thread-safe. The manager lock (lock(), re-entrant for its holder) guards the data files, the
// session table, the update state and the staged-update hand-over; accessors documented "under
// the lock" need it held. Never hold it across an outside call (HTTP, child process, packing).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/secrets_at_rest.h"
#include "suite/core/data_files.h"
#include "suite/core/staff_credentials.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_threads.h"

namespace hrp {

// The update fields shown in the information document and driven by the update check.
struct TUpdateState {
  std::string status = "up_to_date";
  std::string latest_version = "1.2.0";
  std::string release_notes;
  std::string staged_update_path;
};

class TQuelvoManager {
 public:
  static constexpr const char* kVersion = "1.2.0";
  // The platform word sent to the vendor service: a Linux engine must never be handed a Windows
  // program by the update service.
  static constexpr const char* kPlatformName = "linux64";

  using RouteHandler = std::function<void(TQuelvoManager&, const SuiteCall&, SuiteReply&)>;
  using InfoMember = std::function<Json(TQuelvoManager&)>;
  using Hook = std::function<void(TQuelvoManager&)>;

  TQuelvoManager(std::string app_slug, std::string app_name, std::string root_folder,
                 uint16_t port);
  // Stops the scheduler and every background thread (waiting for a check in progress).
  ~TQuelvoManager();
  TQuelvoManager(const TQuelvoManager&) = delete;
  TQuelvoManager& operator=(const TQuelvoManager&) = delete;

  // Offers one request to the suite: its assets, the staff access gate and the /api/quelvo/
  // routes. True when the suite answered it (reply filled in); false hands it back.
  bool HandleRequest(const SuiteRequest& request, SuiteReply& reply);

  // --- Identity and folders ---
  const std::string& app_slug() const { return app_slug_; }
  const std::string& app_name() const { return app_name_; }
  const std::string& root_folder() const { return root_folder_; }  // with a trailing "/"
  const std::string& machine_id() const { return machine_id_; }
  const std::string& lan_address() const { return lan_address_; }
  // The port the server really listens on; set once the listening socket is open.
  void SetPort(uint16_t port);
  uint16_t port() const;
  // "http://<LAN address>:<port>/", the address a phone on the same network opens.
  std::string LanPhoneUrl() const;
  std::string DataFilePath(const std::string& file_name) const;
  std::string UpdatesFolder() const { return root_folder_ + "updates/"; }
  std::string BackupsFolder() const { return root_folder_ + "backups/"; }
  std::string PlatformName() const { return kPlatformName; }
  // The vendor service's base URL (environment override, else the built-in value).
  std::string VendorBaseUrl() const;

  // "QLM-" and 12 upper-case hexadecimal digits from the environment's account names and the
  // installation folder.
  static std::string ComputeMachineId(const std::string& root_folder);

  // --- The manager lock and the state it guards ---
  std::recursive_mutex& lock() const { return mutex_; }
  TUpdateState& update_state() { return update_; }         // under the lock
  std::string& hardware_scan() { return hardware_scan_; }  // JSON text; under the lock
  StaffSessions& sessions() { return sessions_; }          // under the lock

  // --- Data files (under the lock) ---
  // The file's value, with its secret members opened; nothing when absent or of the wrong kind.
  std::optional<Json> LoadDataFile(const std::string& file_name, JsonKind kind,
                                   const std::vector<SecretMember>& secret_members = {}) const;
  // Writes the file whole with its secret members protected. False (with `error`) when it could
  // not be written; the old file is then untouched.
  bool SaveDataFile(const std::string& file_name, const Json& value,
                    const std::vector<SecretMember>& secret_members = {},
                    std::string* error = nullptr) const;
  const platform::SecretsAtRest& secrets() const { return secrets_; }

  // --- Updates ---
  // Takes the staged update script (clearing it) and starts it detached when the file exists.
  void ApplyStagedUpdate();

  // --- Threads and their hooks ---
  // Starts a one-shot background thread: waits 1200 ms, then runs the status check once.
  void StartBackgroundThread();
  // The periodic vendor round: one at a time (a second call while one runs returns at once);
  // runs the status-check steps hook, and never lets an error escape.
  void RunStatusCheck();
  // The body of the status check as one hook; when set it runs instead of the named steps.
  void SetStatusCheckSteps(Hook steps);
  // The status check's named steps, run in this order: "resend-tickets" (support tickets),
  // "cloud-sync" (team sync), "update-check". Each area fills its own step; an empty step is
  // skipped, and an error ends only its own step so the others still run.
  static const std::vector<std::string>& StatusCheckStepNames();
  // Fills one named step (a later call replaces it); throws std::invalid_argument for a name
  // that is not in StatusCheckStepNames().
  void SetStatusCheckStep(const std::string& name, Hook step);
  // The scheduler's backup check, run every 20 s.
  void SetScheduledBackupCheck(Hook check);
  void RunScheduledBackupCheck();
  // How the restart route ends the process (the normal shutdown by default).
  void SetShutdownRequest(std::function<void()> request);
  // Asks for the shutdown a short moment from now, so the reply in hand is delivered first.
  void RequestShutdownSoon();

  // --- Route table and information document ---
  // Adds a row of the /api/quelvo/ table; `path` is written without that prefix. A later row
  // with the same method and path replaces the earlier one.
  void AddRoute(const std::string& method, const std::string& path, RouteHandler handler);
  // Every row of the table as (method, path without the prefix), in the order they were added;
  // lets a test prove that its list of guarded routes is complete.
  std::vector<std::pair<std::string, std::string>> RegisteredRoutes() const;
  // Fills one member of the information document (see kInfoMembers); the member keeps its place.
  void SetInfoMember(const std::string& key, InfoMember member);
  // The reply of GET /api/quelvo/info; takes the manager lock.
  Json BuildInfoDocument();

  // The information document's members, in their order.
  static const std::vector<std::string>& InfoMemberKeys();

 private:
  struct Route {
    std::string method;
    std::string path;
    RouteHandler handler;
  };
  RouteHandler FindRoute(const std::string& method, const std::string& path) const;
  void StartWorker(std::chrono::milliseconds delay, std::function<void()> work);
  Hook HookCopy(const Hook& hook) const;

  const std::string app_slug_;
  const std::string app_name_;
  const std::string root_folder_;
  mutable std::recursive_mutex mutex_;
  uint16_t port_;  // guarded by mutex_
  const std::string machine_id_;
  const std::string lan_address_;
  TUpdateState update_;                // guarded by mutex_
  std::string hardware_scan_;          // guarded by mutex_
  bool status_check_running_ = false;  // guarded by mutex_
  StaffSessions sessions_;             // guarded by mutex_
  platform::SecretsAtRest secrets_;

  // Registration points; guarded by registry_mutex_ (filled at start-up, read per request).
  mutable std::mutex registry_mutex_;
  std::vector<Route> routes_;
  std::map<std::string, InfoMember> info_members_;
  Hook status_check_steps_;
  std::map<std::string, Hook> named_status_check_steps_;
  Hook scheduled_backup_check_;
  std::function<void()> shutdown_request_;

  // One-shot background threads; the list is guarded by workers_mutex_. Stopping wakes them.
  std::mutex workers_mutex_;
  StopSignal workers_stop_;
  std::list<std::unique_ptr<TQuelvoBgThread>> workers_;

  std::unique_ptr<TQuelvoBackupSchedulerThread> scheduler_;
};

}  // namespace hrp
