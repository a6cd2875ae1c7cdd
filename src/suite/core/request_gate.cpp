#include "suite/core/request_gate.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/staff_access.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

constexpr const char* kSignInRequired =
    "Please sign in with your staff account to perform this action.";
constexpr const char* kRestricted = "This action is restricted by your administrator.";
constexpr const char* kNoExport =
    "Your account does not have permission to export or download data.";
constexpr const char* kReadOnly =
    "Your account has read-only access and cannot create or modify records.";

// The payroll snapshot (/api/state) is not here: it carries every salary, tax PIN and bank
// account, so it is read with a session like any other payroll data.
constexpr const char* kPublicPaths[] = {
    "/api/quelvo/info",        "/api/quelvo/sync/ping",  "/api/quelvo/error-report",
    "/api/quelvo/rbac/config", "/api/quelvo/rbac/login", "/api/quelvo/rbac/logout",
    "/api/quelvo/rbac/save",   "/api/quelvo/rbac/audit",
};

// A restore from the remote store replaces the whole payroll database, as a local restore does.
constexpr const char* kSettingsPaths[] = {
    "/api/settings",
    "/api/preset",
    "/api/quelvo/integrations",
    "/api/quelvo/backup/config",
    "/api/quelvo/backup/restore",
    "/api/quelvo/backup/run-now",
    "/api/quelvo/backup/cloud/restore",
};

// Deletions that arrive as POST: removing a stored backup needs the delete permission like any
// other deletion.
constexpr const char* kDeletePaths[] = {"/api/quelvo/backup/cloud/delete"};

// Everything that carries the payroll data off the desk: downloads, the report bundle, the payout
// spreadsheet and a push of the whole state to a team room the caller names.
constexpr const char* kCloudSyncPath = "/api/quelvo/sync/cloud-now";
constexpr const char* kExportPaths[] = {"/api/quelvo/backup/download", "/api/export-reports",
                                        "/api/quelvo/sync/export", "/api/export-payout-csv",
                                        kCloudSyncPath};

// Texts that mark a POST or PUT as reading or checking rather than changing records.
constexpr const char* kNonChangingTexts[] = {"-view",
                                             "preview",
                                             "status",
                                             "scan",
                                             "check-update",
                                             "verify",
                                             "/api/quelvo/open-url",
                                             "/api/quelvo/notify"};

template <size_t N>
bool OneOf(const std::string& path, const char* const (&list)[N]) {
  for (const char* item : list)
    if (path == item) return true;
  return false;
}

void Refuse(SuiteReply& reply, int status, const char* flag, const char* message) {
  Json body = Json::object();
  body["ok"] = false;
  body[flag] = true;
  body["error"] = message;
  SendSuiteJson(reply, body, status);
}

std::string RequestToken(const SuiteRequest& request) {
  std::string token = Trim(QueryValue(request.query, "_qlv_tok"));
  if (!token.empty() || Trim(request.body).empty()) return token;
  // A body that is not JSON is not an error here; it simply carries no token.
  return Trim(TextMember(BodyObject(request.body), "_qlvToken"));
}

}  // namespace

bool IsPublicApiPath(const std::string& path) { return OneOf(path, kPublicPaths); }

bool HasStaffAccessSession(TQuelvoManager& manager, const SuiteRequest& request) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json config = LoadRbacConfig(manager);
  if (!BoolMember(config, "enabled", false)) return true;
  return SessionUser(manager, config, RequestToken(request)) != nullptr;
}

bool RefusedByStaffAccessGate(TQuelvoManager& manager, const SuiteRequest& request,
                              SuiteReply& reply) {
  const std::string& path = request.path;
  if (!StartsWith(path, "/api/") || IsPublicApiPath(path)) return false;
  const std::string method = ToUpperAscii(Trim(request.method));
  if (method == "OPTIONS") return false;

  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json config = LoadRbacConfig(manager);
  if (!BoolMember(config, "enabled", false)) return false;

  const Json* user = SessionUser(manager, config, RequestToken(request));
  if (!user) {
    Refuse(reply, 401, "rbacRequired", kSignInRequired);
    return true;
  }

  const char* needed = nullptr;
  if (method == "DELETE" || OneOf(path, kDeletePaths)) {
    needed = "canDelete";
  } else if (OneOf(path, kSettingsPaths) ||
             (path == "/api/quelvo/business-profile" && method != "GET")) {
    needed = "canManageSettings";
  } else if (OneOf(path, kExportPaths)) {
    if (!HasPermission(config, user, "canExport") &&
        !HasPermission(config, user, "canManageSettings")) {
      Refuse(reply, 403, "rbacDenied", kNoExport);
      return true;
    }
    // The cloud exchange also merges the changes phones queued, so it needs the right to change
    // records as well; the other exports only read.
    if (path != kCloudSyncPath) return false;
    if (HasPermission(config, user, "canCreate") || HasPermission(config, user, "canEdit"))
      return false;
    Refuse(reply, 403, "rbacDenied", kReadOnly);
    return true;
  } else if (method == "POST" || method == "PUT") {
    for (const char* text : kNonChangingTexts)
      if (path.find(text) != std::string::npos) return false;
    if (HasPermission(config, user, "canCreate") || HasPermission(config, user, "canEdit"))
      return false;
    Refuse(reply, 403, "rbacDenied", kReadOnly);
    return true;
  }
  if (needed && !HasPermission(config, user, needed)) {
    Refuse(reply, 403, "rbacDenied", kRestricted);
    return true;
  }
  return false;
}

}  // namespace hrp
