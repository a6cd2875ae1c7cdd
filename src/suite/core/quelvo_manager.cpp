/*
 * The manager holds the engine's shared state: folders, machine identity, update status, data-file
 * access with sealed credentials, a registry of routes and hooks, and background worker threads.
 * Two locks divide it: the plain registry_mutex_ guards routes and hooks, while the recursive
 * mutex_ guards runtime state and data-file access. Hooks are copied out under the registry lock
 * and run without it, so a hook may register routes or hooks itself. Workers are started through
 * StartWorker and are stopped and joined in the destructor after the backup scheduler is
 * destroyed.
 */
#include "suite/core/quelvo_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/network.h"
#include "platform/stop_signal.h"
#include "suite/core/staff_access.h"
#include "suite/core/suite_dispatch.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/script_host.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

// Part of every machine identifier ever issued: changing it would give every installation a new
// identity at the vendor service.
constexpr const char* kMachineIdLabel = "QLVMID-v1|";
// A flood of "check for updates" clicks must not pile up threads; a check is already coming.
constexpr size_t kMaxPendingBackgroundThreads = 4;
constexpr std::chrono::milliseconds kShutdownDelay{250};

// An empty folder becomes "/", and "/srv/app" becomes "/srv/app/"; an existing trailing slash is
// kept as is.
std::string WithTrailingSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// An unset variable gives an empty string, so its field stays empty between the separators.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// Members initialise in declaration order, so machine_id_ and secrets_ rely on root_folder_ and
// app_slug_ being declared before them to see the normalised values.
TQuelvoManager::TQuelvoManager(std::string app_slug, std::string app_name, std::string root_folder,
                               uint16_t port)
    : app_slug_(ToLowerAscii(Trim(app_slug))),
      app_name_(Trim(app_name)),
      root_folder_(WithTrailingSeparator(std::move(root_folder))),
      port_(port),
      machine_id_(ComputeMachineId(root_folder_)),
      lan_address_(platform::LanAddress()),
      hardware_scan_(R"({"printers":[],"modems":[]})"),
      secrets_(app_slug_),
      shutdown_request_(platform::RequestShutdown) {
  std::error_code ec;
  for (const char* folder : {"data", "updates", "backups"})
    std::filesystem::create_directories(root_folder_ + folder, ec);
  // Routes are registered before the scheduler thread starts, so the scheduler never sees an empty
  // route table.
  RegisterCoreRoutes(*this);
  RegisterStaffAccessRoutes(*this);
  scheduler_ = std::make_unique<TQuelvoBackupSchedulerThread>(*this);
}

TQuelvoManager::~TQuelvoManager() {
  // The scheduler goes first, then the stop signal makes StartWorker refuse new jobs.
  scheduler_.reset();
  workers_stop_.Stop();
  std::list<std::unique_ptr<TQuelvoBgThread>> workers;
  {
    std::lock_guard<std::mutex> guard(workers_mutex_);
    // The list is moved out under the lock and joined outside it, so a finishing job that calls
    // StartWorker is not blocked on the lock while the destructor waits for that job.
    workers.swap(workers_);
  }
  workers.clear();  // joins each
}

std::string TQuelvoManager::ComputeMachineId(const std::string& root_folder) {
  // The root folder is normalised again here, so "/a" and "/a/" give the same identifier; the
  // result is a fixed prefix plus the first 12 characters of the hash, upper-cased.
  std::string inputs = Env("COMPUTERNAME") + "|" + Env("HOSTNAME") + "|" + Env("USER") + "|" +
                       Env("USERNAME") + "|" + WithTrailingSeparator(root_folder);
  return "QLM-" + ToUpperAscii(Sha256Hex(kMachineIdLabel + inputs).substr(0, 12));
}

void TQuelvoManager::SetPort(uint16_t port) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  port_ = port;
}

uint16_t TQuelvoManager::port() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return port_;
}

std::string TQuelvoManager::LanPhoneUrl() const {
  char url[128];
  // The port is cast to int to match %d; a URL longer than the buffer is cut off rather than
  // overflowing.
  std::snprintf(url, sizeof url, "http://%s:%d/", lan_address_.c_str(), static_cast<int>(port()));
  return url;
}

std::string TQuelvoManager::DataFilePath(const std::string& file_name) const {
  return root_folder_ + "data/" + file_name;
}

std::string TQuelvoManager::VendorBaseUrl() const { return hrp::VendorBaseUrl(); }

std::optional<Json> TQuelvoManager::LoadDataFile(
    const std::string& file_name, JsonKind kind,
    const std::vector<SecretMember>& secret_members) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::optional<Json> value = ReadJsonFile(DataFilePath(file_name), kind);
  // Members are opened only when a list is given, and under the same lock as the read.
  if (value && !secret_members.empty()) UnprotectSecretMembers(*value, secret_members, secrets_);
  return value;
}

bool TQuelvoManager::SaveDataFile(const std::string& file_name, const Json& value,
                                  const std::vector<SecretMember>& secret_members,
                                  std::string* error) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Sealing works on a copy, so the caller's value keeps its plain secrets; a sealing failure
  // returns before anything is written.
  Json stored = value;
  if (!ProtectSecretMembers(stored, secret_members, secrets_, error)) return false;
  return WriteJsonFile(DataFilePath(file_name), stored, error);
}

void TQuelvoManager::ApplyStagedUpdate() {
  std::string script;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Swapping the path out empties it, so a second call finds nothing to run; the script is
    // launched only after the lock is released.
    script.swap(update_.staged_update_path);
  }
  std::error_code ec;
  if (!script.empty() && std::filesystem::is_regular_file(script, ec))
    LaunchDetached("/bin/sh", {script});
}

void TQuelvoManager::StartWorker(std::chrono::milliseconds delay, std::function<void()> job) {
  std::lock_guard<std::mutex> guard(workers_mutex_);
  // Finished workers are pruned on every start, so the list holds only live or unjoined threads.
  workers_.remove_if([](const std::unique_ptr<TQuelvoBgThread>& w) { return w->finished(); });
  if (workers_stop_.stopped()) return;
  workers_.push_back(std::make_unique<TQuelvoBgThread>(workers_stop_, delay, std::move(job)));
}

void TQuelvoManager::StartBackgroundThread() {
  {
    std::lock_guard<std::mutex> guard(workers_mutex_);
    size_t pending = 0;
    for (const auto& worker : workers_) pending += worker->finished() ? 0 : 1;
    // With four unfinished workers, a further request is dropped instead of queued.
    if (pending >= kMaxPendingBackgroundThreads) return;
  }
  StartWorker(TQuelvoBgThread::kStatusCheckDelay, [this] { RunStatusCheck(); });
}

// Returning by value copies the hook while the lock is held, so the caller runs it unlocked.
TQuelvoManager::Hook TQuelvoManager::HookCopy(const Hook& hook) const {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  return hook;
}

void TQuelvoManager::RunStatusCheck() {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A call made while a check is already running returns at once, without running any step.
    if (status_check_running_) return;
    status_check_running_ = true;
  }
  Hook steps = HookCopy(status_check_steps_);
  std::vector<Hook> named;
  // A whole-check hook, when set, replaces the named steps; otherwise the named steps run in
  // StatusCheckStepNames order and any name without a step is skipped.
  if (!steps) {
    std::lock_guard<std::mutex> guard(registry_mutex_);
    for (const std::string& name : StatusCheckStepNames())
      if (auto it = named_status_check_steps_.find(name); it != named_status_check_steps_.end())
        named.push_back(it->second);
  } else {
    named.push_back(std::move(steps));
  }
  for (const Hook& step : named) {
    try {
      if (step) step(*this);
    } catch (...) {
      // A failed step only changes its own outcome (an unsent ticket stays unsent, the update
      // status shows the failure); the next round tries again, and the other steps still run.
    }
  }
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The flag is cleared after every step has run, since every step's exceptions are caught above.
  status_check_running_ = false;
}

void TQuelvoManager::RunScheduledBackupCheck() {
  Hook check = HookCopy(scheduled_backup_check_);
  try {
    if (check) check(*this);
  } catch (...) {
    // The scheduler goes on; the next check comes 20 s later.
  }
}

void TQuelvoManager::SetStatusCheckSteps(Hook steps) {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  status_check_steps_ = std::move(steps);
}

const std::vector<std::string>& TQuelvoManager::StatusCheckStepNames() {
  static const std::vector<std::string> kNames = {"resend-tickets", "cloud-sync", "update-check"};
  return kNames;
}

void TQuelvoManager::SetStatusCheckStep(const std::string& name, Hook step) {
  const auto& names = StatusCheckStepNames();
  // Like SetInfoMember, an unknown name throws before the lock is taken.
  if (std::find(names.begin(), names.end(), name) == names.end())
    throw std::invalid_argument("not a step of the status check: " + name);
  std::lock_guard<std::mutex> guard(registry_mutex_);
  named_status_check_steps_[name] = std::move(step);
}

void TQuelvoManager::SetScheduledBackupCheck(Hook check) {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  scheduled_backup_check_ = std::move(check);
}

void TQuelvoManager::SetShutdownRequest(std::function<void()> request) {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  shutdown_request_ = std::move(request);
}

void TQuelvoManager::RequestShutdownSoon() {
  // The request is read when the worker runs, after kShutdownDelay, so the last request set by
  // then is the one called; once workers are stopped, nothing is scheduled.
  StartWorker(kShutdownDelay, [this] {
    std::function<void()> request;
    {
      std::lock_guard<std::mutex> guard(registry_mutex_);
      request = shutdown_request_;
    }
    if (request) request();
  });
}

void TQuelvoManager::AddRoute(const std::string& method, const std::string& path,
                              RouteHandler handler) {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  // A repeated method and path replaces the handler in place, keeping its position; matching is
  // exact, case and slashes included.
  for (Route& route : routes_) {
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back(Route{method, path, std::move(handler)});
}

std::vector<std::pair<std::string, std::string>> TQuelvoManager::RegisteredRoutes() const {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Route& route : routes_) rows.emplace_back(route.method, route.path);
  return rows;
}

TQuelvoManager::RouteHandler TQuelvoManager::FindRoute(const std::string& method,
                                                       const std::string& path) const {
  std::lock_guard<std::mutex> guard(registry_mutex_);
  for (const Route& route : routes_)
    if (route.method == method && route.path == path) return route.handler;
  // An empty function tells the caller that no route matched.
  return nullptr;
}

}  // namespace hrp
