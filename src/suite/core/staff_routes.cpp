// The five staff access routes under /api/quelvo/rbac/. They are public (the gate never refuses
// them) and authorise themselves: sign-in by PIN, save by a session with canManageUsers or an
// owner's PIN. Each holds the manager lock from loading the configuration to its reply.
#include <chrono>

#include "suite/core/quelvo_manager.h"
#include "suite/core/staff_access.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// Text of every 429 reply from the sign-in and save routes; the 60 seconds it names is
// StaffSessions::kLockDuration.
constexpr const char* kTooManyAttempts =
    "Too many incorrect PIN attempts. Sign-in for this account is paused for 60 seconds; "
    "please wait a minute and try again.";
// The admin PIN of the save route is throttled as one account, or it would be a way around the
// sign-in throttle.
constexpr const char* kAdminPinThrottleKey = "\x01save-admin-pin";

using Lock = std::lock_guard<std::recursive_mutex>;

// Gives a writable pointer by casting away the const of FindStaffUser's result. The callers pass
// their own loaded copy of the configuration, so a change lands in the copy they later save.
Json* MutableUser(Json& config, const std::string& key) {
  return const_cast<Json*>(FindStaffUser(config, key));
}

// Matches the trimmed stored id ignoring case; `id` itself is not trimmed here. An empty id or a
// missing or non-array "users" gives null, entries that are not objects are skipped, and the first
// match wins.
const Json* UserById(const Json& config, const std::string& id) {
  auto users = config.find("users");
  if (id.empty() || users == config.end() || !users->is_array()) return nullptr;
  for (const Json& user : *users)
    if (user.is_object() && EqualsIgnoreCase(Trim(TextMember(user, "id")), id)) return &user;
  return nullptr;
}

// Uses the fallback when there is no user or its "name" is absent, not text, or empty. For
// example, a name of "" with fallback "Admin" gives "Admin".
std::string NameOr(const Json* user, const std::string& fallback) {
  std::string name = user ? TextMember(*user, "name") : "";
  return name.empty() ? fallback : name;
}

// Like SendSuiteError, but it also sets a true member named by `flag`, so the client can tell this
// refusal apart: {"ok":false,"rbacDenied":true,"error":...}.
void Refuse(SuiteReply& reply, int status, const char* flag, const std::string& message) {
  Json body = Json::object();
  body["ok"] = false;
  body[flag] = true;
  body["error"] = message;
  SendSuiteJson(reply, body, status);
}

// Takes the token from "_qlv_tok", else from "token". Both are read raw through QueryValue and are
// never percent-decoded.
void ConfigRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::string token = Trim(QueryValue(call.request.query, "_qlv_tok"));
  if (token.empty()) token = Trim(QueryValue(call.request.query, "token"));
  Lock guard(manager.lock());
  const Json config = LoadRbacConfig(manager);
  Json view = RbacConfigView(manager, config, token);
  // The view is open so the sign-in screen can list the accounts; who did what is for those
  // signed in.
  if (BoolMember(config, "enabled", false) && view["currentUser"].is_null())
    view["auditLog"] = Json::array();
  SendSuiteJson(reply, view);
}

// The account is looked up by "userId", else by "username". Unknown accounts get 404 and suspended
// ones get 403, both before any PIN work.
void LoginRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::string key = Trim(TextMember(call.body, "userId"));
  if (key.empty()) key = Trim(TextMember(call.body, "username"));
  std::string pin = Trim(TextMember(call.body, "pin"));
  Lock guard(manager.lock());
  Json config = LoadRbacConfig(manager);
  Json* user = MutableUser(config, key);
  if (!user) return SendSuiteError(reply, 404, "User account not found.");
  if (!IsActiveUser(*user))
    return SendSuiteError(reply, 403,
                          "This staff account is currently suspended. Contact your administrator.");
  // The throttle is keyed by the account's stored id rather than the text the client sent, so
  // asking by id or by username counts against the same entry.
  const std::string user_id = Trim(TextMember(*user, "id"));
  const std::string actor = NameOr(user, key);
  std::string stored = Trim(TextMember(*user, "pinHash"));
  StaffSessions& sessions = manager.sessions();
  // An account with no stored hash skips both the throttle and the PIN check and gets a session
  // whatever `pin` holds.
  if (!stored.empty()) {
    // The lock is tested before VerifyPin, so attempts during a lock are neither verified nor
    // passed to RecordFailure. They cannot prolong the lock.
    if (sessions.SignInLocked(user_id)) {
      AppendAuditEntry(config, actor, "Sign-in refused after repeated incorrect PINs");
      SaveRbacConfig(manager, config);
      return SendSuiteError(reply, 429, kTooManyAttempts);
    }
    PinCheck check = VerifyPin(manager.app_slug(), user_id, pin, stored);
    if (!check.matches) {
      sessions.RecordFailure(user_id);
      AppendAuditEntry(config, actor, "Failed PIN sign-in attempt blocked");
      SaveRbacConfig(manager, config);
      return SendSuiteError(reply, 401, "Incorrect PIN. Please try again.");
    }
    sessions.RecordSuccess(user_id);
    // The rehash goes only into the local copy and reaches disk with the save below. If that save
    // fails, the old form still reports needs_upgrade and is replaced at the next sign-in.
    if (check.needs_upgrade) (*user)["pinHash"] = HashPin(manager.app_slug(), user_id, pin);
  }
  std::string token = sessions.Create(user_id);
  std::string role_id = TextMember(*user, "roleId");
  Json public_user = PublicUserCopy(*user);
  AppendAuditEntry(config, actor, "Signed in (" + (role_id.empty() ? "staff" : role_id) + ")");
  // The session stands even if the audit entry could not be written; the next save retries.
  SaveRbacConfig(manager, config);
  Json body = Json::object();
  body["ok"] = true;
  body["token"] = token;
  body["user"] = std::move(public_user);
  // The view is built with the new token, as ConfigRoute would build it for this session.
  body["config"] = RbacConfigView(manager, config, token);
  SendSuiteJson(reply, body);
}

// The audit entry is written only when the token resolves to a user. Remove runs regardless and
// its result is ignored, so an unknown or empty token still gets {"ok":true}.
void LogoutRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::string token = Trim(TextMember(call.body, "token"));
  Lock guard(manager.lock());
  Json config = LoadRbacConfig(manager);
  if (const Json* user = SessionUser(manager, config, token)) {
    std::string actor = NameOr(user, "Staff");
    AppendAuditEntry(config, actor, "Signed out / locked workstation");
    SaveRbacConfig(manager, config);
  }
  manager.sessions().Remove(token);
  SendSuiteJson(reply, Json{{"ok", true}});
}

// An empty event replies ok without taking the lock or loading anything. An "actor" text in the
// body is used as given. Otherwise the session's name is used, else the entry is appended with an
// empty actor.
void AuditRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::string event = Trim(TextMember(call.body, "event"));
  if (event.empty()) return SendSuiteJson(reply, Json{{"ok", true}});
  std::string token = Trim(TextMember(call.body, "token"));
  std::string actor = Trim(TextMember(call.body, "actor"));
  Lock guard(manager.lock());
  Json config = LoadRbacConfig(manager);
  if (actor.empty()) {
    if (const Json* user = SessionUser(manager, config, token)) actor = NameOr(user, "Staff");
  }
  AppendAuditEntry(config, actor, event);
  std::string error;
  // Unlike sign-in and sign-out, a failed write here is reported as 500 with the store's error
  // text.
  if (!SaveRbacConfig(manager, config, &error)) return SendSuiteError(reply, 500, error);
  SendSuiteJson(reply, Json{{"ok", true}});
}

// Who may save: anyone while staff access is off; a session with canManageUsers; or the PIN of
// an active user with canManageUsers. Sets `acting` to the user the save is made by, if any.
enum class SaveAuth { kAllowed, kDenied, kThrottled };

// The first permission check that succeeds returns kAllowed. Each request that gives a non-empty
// PIN and is not already locked counts at most one failure, however many users are tried. With
// three managers and a wrong PIN there are three VerifyPin calls and one RecordFailure; five such
// requests in a row lock the shared key.
SaveAuth AuthoriseSave(TQuelvoManager& manager, const Json& current, const std::string& token,
                       const std::string& admin_pin, const Json*& acting) {
  // `acting` is set before the enabled test, so a save made while staff access is off still names
  // the signed-in user and reuses their id.
  acting = SessionUser(manager, current, token);
  if (!BoolMember(current, "enabled", false)) return SaveAuth::kAllowed;
  if (HasPermission(current, acting, "canManageUsers")) return SaveAuth::kAllowed;
  acting = nullptr;
  // An empty PIN is refused without counting a failure.
  if (admin_pin.empty()) return SaveAuth::kDenied;
  StaffSessions& sessions = manager.sessions();
  if (sessions.SignInLocked(kAdminPinThrottleKey)) return SaveAuth::kThrottled;
  auto users = current.find("users");
  if (users != current.end() && users->is_array()) {
    for (const Json& user : *users) {
      if (!user.is_object() || !IsActiveUser(user)) continue;
      if (!HasPermission(current, &user, "canManageUsers")) continue;
      std::string stored = Trim(TextMember(user, "pinHash"));
      if (stored.empty()) continue;
      // Each candidate is checked with its trimmed id, the same id SaveRoute hashes with.
      // needs_upgrade is ignored here, so this path never replaces an old-form hash.
      if (VerifyPin(manager.app_slug(), Trim(TextMember(user, "id")), admin_pin, stored).matches) {
        sessions.RecordSuccess(kAdminPinThrottleKey);
        acting = &user;
        return SaveAuth::kAllowed;
      }
    }
  }
  sessions.RecordFailure(kAdminPinThrottleKey);
  return SaveAuth::kDenied;
}

// Counts milliseconds from steady_clock's unspecified epoch, not calendar time. It serves only as
// the middle part of generated user ids.
long long TickCountMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Builds a fresh configuration from the body, falling back to the stored one member by member.
// Only enabled, requireLoginOnStart, autoLockMinutes, roles, users and auditLog are carried over,
// so any other stored member is dropped. Both 422 checks run before SaveRbacConfig, so a refused
// save changes nothing.
void SaveRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const Json& body = call.body;
  std::string token = Trim(TextMember(body, "token"));
  Lock guard(manager.lock());
  Json current = LoadRbacConfig(manager);
  const Json* acting = nullptr;
  switch (AuthoriseSave(manager, current, token, Trim(TextMember(body, "adminPin")), acting)) {
    case SaveAuth::kAllowed:
      break;
    case SaveAuth::kThrottled:
      return SendSuiteError(reply, 429, kTooManyAttempts);
    case SaveAuth::kDenied:
      return Refuse(reply, 403, "rbacDenied",
                    "Administrator permission or Admin PIN is required to update users and roles.");
  }
  const std::string acting_id = acting ? Trim(TextMember(*acting, "id")) : "";
  const std::string acting_name = NameOr(acting, "Admin");

  Json next = Json::object();
  // A body value that is not a boolean counts as absent. For example, "enabled":"yes" keeps the
  // stored setting, else false.
  next["enabled"] = BoolMember(body, "enabled", BoolMember(current, "enabled", false));
  next["requireLoginOnStart"] =
      BoolMember(body, "requireLoginOnStart", BoolMember(current, "requireLoginOnStart", false));
  next["autoLockMinutes"] =
      IntMember(body, "autoLockMinutes", IntMember(current, "autoLockMinutes", 0));
  // An array in the body replaces the stored one whole, with no merging. A non-array falls back to
  // the stored array, else an empty one.
  auto pick_array = [&](const char* key) {
    if (body.contains(key) && body[key].is_array()) return body[key];
    if (current.contains(key) && current[key].is_array()) return current[key];
    return Json::array();
  };
  next["roles"] = pick_array("roles");

  Json users = Json::array();
  bool has_owner = false, owner_has_pin = false;
  const Json sent_users = pick_array("users");
  // One tick value serves the whole request, and the index keeps ids apart. With ticks 5000,
  // entries 2 and 3 become "usr-5000-2" and "usr-5000-3". Skipped non-objects still use up an
  // index.
  const long long ticks = TickCountMs();
  for (size_t index = 0; index < sent_users.size(); ++index) {
    if (!sent_users[index].is_object()) continue;
    Json user = sent_users[index];
    std::string id = Trim(TextMember(user, "id"));
    if (id.empty()) id = "usr-" + std::to_string(ticks) + "-" + std::to_string(index);
    user["id"] = id;
    std::string pin = Trim(TextMember(user, "pin"));
    // The plain PIN and "hasPin" never reach the stored user. A new PIN is hashed with the final
    // id, including a generated one.
    user.erase("pin");
    user.erase("hasPin");
    // A blank PIN keeps a hash: the one sent in the body, else the stored one for the same id
    // (case-insensitive), else "". So this route never clears the PIN of an existing id.
    if (pin.empty()) {
      std::string own = Trim(TextMember(user, "pinHash"));
      const Json* before = UserById(current, id);
      user["pinHash"] = !own.empty() ? own : before ? Trim(TextMember(*before, "pinHash")) : "";
    } else {
      user["pinHash"] = HashPin(manager.app_slug(), id, pin);
    }
    // An owner is an active user whose untrimmed roleId equals "admin" ignoring case, so " admin"
    // does not count. Having an owner is required even while staff access is off.
    if (IsActiveUser(user) && EqualsIgnoreCase(TextMember(user, "roleId"), "admin")) {
      has_owner = true;
      owner_has_pin = owner_has_pin || !TextMember(user, "pinHash").empty();
    }
    users.push_back(std::move(user));
  }
  if (!has_owner)
    return SendSuiteError(reply, 422,
                          "At least one active Owner / Administrator account must remain enabled.");
  if (next["enabled"].get<bool>() && !owner_has_pin)
    return SendSuiteError(reply, 422,
                          "Set a 4-8 digit PIN on your Owner / Administrator account before "
                          "turning on Staff Access.");
  next["users"] = std::move(users);
  // Any "auditLog" in the body is ignored; the log only grows through AppendAuditEntry.
  next["auditLog"] = current.contains("auditLog") && current["auditLog"].is_array()
                         ? current["auditLog"]
                         : Json::array();
  std::string note = Trim(TextMember(body, "auditNote"));
  AppendAuditEntry(next, acting_name,
                   note.empty() ? "Updated staff users, roles & screen permissions" : note);
  std::string error;
  if (!SaveRbacConfig(manager, next, &error)) return SendSuiteError(reply, 500, error);

  // A caller without a token gets a session for the acting user, else for "usr-admin" if that
  // account exists. A non-empty but unknown token is left as is.
  if (token.empty()) {
    std::string session_user = acting_id;
    if (session_user.empty() && FindStaffUser(next, "usr-admin")) session_user = "usr-admin";
    if (!session_user.empty()) token = manager.sessions().Create(session_user);
  }
  SendSuiteJson(reply, RbacConfigView(manager, next, token));
}

}  // namespace

// Paths are relative to /api/quelvo/, which HandleRequest strips before the lookup.
void RegisterStaffAccessRoutes(TQuelvoManager& manager) {
  manager.AddRoute("GET", "rbac/config", ConfigRoute);
  manager.AddRoute("POST", "rbac/login", LoginRoute);
  manager.AddRoute("POST", "rbac/logout", LogoutRoute);
  manager.AddRoute("POST", "rbac/save", SaveRoute);
  manager.AddRoute("POST", "rbac/audit", AuditRoute);
}

}  // namespace hrp
