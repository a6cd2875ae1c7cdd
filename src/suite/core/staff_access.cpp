/*
 * Builds the default staff access configuration with its five preset roles, and answers questions
 * against a loaded configuration: who a session token belongs to, whether a user may perform an
 * action, and what the user interface may see. The configuration is a plain Json object read
 * through the manager's data files. Lookups return pointers into that object, so they stay valid
 * only while the caller's copy lives unchanged. Session lookups go through the manager's session
 * table under the manager lock, then resolve the stored user id against the configuration's users
 * array.
 */
#include "suite/core/staff_access.h"

#include "format/clock.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// The eight action names, in the index order used by every bool[8] array below; Actions pairs them
// by position, so reordering this list changes the meaning of each preset.
constexpr const char* kActionNames[] = {"canCreate",         "canEdit",       "canDelete",
                                        "canExport",         "canPrint",      "canViewFinancials",
                                        "canManageSettings", "canManageUsers"};

// Turns a positional flag array into an object keyed by action name; the cashier's {true, false,
// ...} gives canCreate true and canEdit false.
Json Actions(const bool (&allowed)[8]) {
  Json actions = Json::object();
  for (size_t i = 0; i < 8; ++i) actions[kActionNames[i]] = allowed[i];
  return actions;
}

struct PresetRole {
  const char* id;
  const char* name;
  const char* description;
  bool full_access;
  // Copied as they are into allowedViews, including the "*" wildcard; nothing in this file
  // interprets them.
  std::vector<std::string> views;
  std::vector<std::string> suite_tabs;
  bool actions[8];
};

Json RoleObject(const PresetRole& preset) {
  Json role = Json::object();
  role["id"] = preset.id;
  role["name"] = preset.name;
  role["description"] = preset.description;
  // Every preset is marked as a system role.
  role["isSystem"] = true;
  role["fullAccess"] = preset.full_access;
  role["allowedViews"] = preset.views;
  role["allowedSuiteTabs"] = preset.suite_tabs;
  role["actions"] = Actions(preset.actions);
  return role;
}

// Null unless `object` is an object holding `key` as an array, so callers can iterate a
// hand-edited file without further type checks.
const Json* ArrayMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

Json PresetRoles() {
  const PresetRole presets[] = {
      {"admin",
       "Owner / Administrator",
       "Full unrestricted access to every screen, financial report, user management, backups & "
       "settings.",
       true,
       {"*"},
       {"*"},
       {true, true, true, true, true, true, true, true}},
      {"manager",
       "Branch / Shift Manager",
       "Operational oversight, daily reports, stock & staff workflows; cannot delete backups or "
       "manage admin accounts.",
       false,
       {"*"},
       {"customers", "hardware", "backups", "updates", "support", "about"},
       {true, true, false, true, true, true, false, false}},
      {"cashier",
       "Cashier / Front Desk",
       "Counter operations, sales, collections, check-ins & receipts. Hides financial reports, "
       "payouts & settings.",
       false,
       {"__preset_frontdesk__"},
       {"customers", "hardware"},
       {true, false, false, false, true, false, false, false}},
      {"accountant",
       "Accountant / Auditor",
       "Financial oversight, reconciliation, reports & exports. Cannot alter system settings or "
       "delete records.",
       false,
       {"__preset_finance__"},
       {"customers", "backups", "about"},
       {false, false, false, true, true, true, false, false}},
      {"viewer",
       "Read-Only Viewer",
       "Inspect assigned screens only. All create, edit, delete, refund & settings actions are "
       "blocked.",
       false,
       {"0"},
       {},
       {false, false, false, false, true, false, false, false}},
  };
  // Roles come out in the array order above: admin, manager, cashier, accountant, viewer.
  Json roles = Json::array();
  for (const PresetRole& preset : presets) roles.push_back(RoleObject(preset));
  return roles;
}

Json DefaultRbacConfig() {
  Json owner = Json::object();
  owner["id"] = "usr-admin";
  owner["name"] = "Admin / Owner";
  owner["username"] = "admin";
  owner["roleId"] = "admin";
  // An empty pinHash means the owner has no PIN; PublicUserCopy reports it as hasPin false.
  owner["pinHash"] = "";
  owner["active"] = true;
  owner["useCustomPermissions"] = false;
  owner["allowedViews"] = Json::array({"*"});
  owner["allowedSuiteTabs"] = Json::array({"*"});
  const bool all[8] = {true, true, true, true, true, true, true, true};
  owner["actions"] = Actions(all);
  owner["createdAt"] = LocalTimestamp();

  Json config = Json::object();
  config["enabled"] = false;
  config["requireLoginOnStart"] = false;
  config["autoLockMinutes"] = 0;
  config["roles"] = PresetRoles();
  config["users"] = Json::array({owner});
  config["auditLog"] = Json::array();
  return config;
}

Json LoadRbacConfig(const TQuelvoManager& manager) {
  // value_or's argument is built before it chooses, so each load also creates a default. A missing
  // or non-object file yields a switched-off configuration under which the gate passes everything.
  return manager.LoadDataFile(kRbacFileName, JsonKind::kObject).value_or(DefaultRbacConfig());
}

// No secret members are passed, so the file is written as the configuration holds it, PIN hashes
// included.
bool SaveRbacConfig(const TQuelvoManager& manager, const Json& config, std::string* error) {
  return manager.SaveDataFile(kRbacFileName, config, {}, error);
}

void AppendAuditEntry(Json& config, const std::string& actor, const std::string& event) {
  // A missing or non-array auditLog is replaced by an empty one, so a damaged log is discarded
  // rather than appended to.
  if (!config.contains("auditLog") || !config["auditLog"].is_array())
    config["auditLog"] = Json::array();
  Json& log = config["auditLog"];
  Json entry = Json::object();
  entry["ts"] = LocalTimestamp();
  std::string trimmed = Trim(actor);
  entry["actor"] = trimmed.empty() ? "System" : trimmed;
  entry["event"] = event;
  // Newest first: with 100 entries already present, the new one goes to index 0 and the loop drops
  // the last, leaving 100.
  log.insert(log.begin(), std::move(entry));
  while (log.size() > kMaxAuditEntries) log.erase(log.size() - 1);
}

const Json* FindStaffUser(const Json& config, const std::string& key) {
  std::string wanted = Trim(key);
  const Json* users = ArrayMember(config, "users");
  if (wanted.empty() || !users) return nullptr;
  // The first match on id or username wins, so a user whose username equals another user's id can
  // shadow that user.
  for (const Json& user : *users) {
    if (!user.is_object()) continue;
    if (EqualsIgnoreCase(TextMember(user, "id"), wanted) ||
        EqualsIgnoreCase(TextMember(user, "username"), wanted))
      return &user;
  }
  return nullptr;
}

const Json* FindStaffRole(const Json& config, const std::string& role_id) {
  const Json* roles = ArrayMember(config, "roles");
  if (!roles) return nullptr;
  for (const Json& role : *roles)
    if (role.is_object() && EqualsIgnoreCase(TextMember(role, "id"), role_id)) return &role;
  return nullptr;
}

bool IsActiveUser(const Json& user) { return BoolMember(user, "active", true); }

const Json* SessionUser(TQuelvoManager& manager, const Json& config, const std::string& token) {
  std::string trimmed = Trim(token);
  if (trimmed.empty()) return nullptr;
  // The lock is re-entrant, so callers that already hold it, as the gate does, can call this.
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  std::optional<std::string> user_id = manager.sessions().UserOf(trimmed);
  if (!user_id) return nullptr;
  const Json* user = FindStaffUser(config, *user_id);
  // The stored user id is looked up fresh in this configuration, so deleting or deactivating a
  // user ends the effect of their sessions at once.
  return user && IsActiveUser(*user) ? user : nullptr;
}

bool HasPermission(const Json& config, const Json* user, const std::string& action) {
  if (!user || !user->is_object() || !IsActiveUser(*user)) return false;
  std::string role_id = TextMember(*user, "roleId");
  const Json* role = FindStaffRole(config, role_id);
  // A fullAccess role grants every action before custom permissions are considered.
  if (role && BoolMember(*role, "fullAccess", false)) return true;
  // A roleId of "admin" grants everything even when no such role exists in the roles array.
  if (EqualsIgnoreCase(role_id, "admin")) return true;
  auto own = user->find("actions");
  // Custom actions replace the role's entirely: an action absent there is denied even if the role
  // allows it.
  if (BoolMember(*user, "useCustomPermissions", false) && own != user->end() && own->is_object())
    return BoolMember(*own, action, false);
  // Example: a cashier asking canEdit has no fullAccess, is not admin and has no custom actions,
  // so the role's canEdit false decides.
  if (!role) return false;
  auto actions = role->find("actions");
  return actions != role->end() && actions->is_object() && BoolMember(*actions, action, false);
}

Json PublicUserCopy(const Json& user) {
  Json copy = user;
  // Anything that is not an object is returned unchanged.
  if (!copy.is_object()) return copy;
  // hasPin is taken from the original before the hash is removed; a blank or whitespace pinHash
  // counts as no PIN.
  bool has_pin = !Trim(TextMember(user, "pinHash")).empty();
  copy.erase("pinHash");
  copy.erase("pin");
  copy["hasPin"] = has_pin;
  return copy;
}

Json RbacConfigView(TQuelvoManager& manager, const Json& config, const std::string& token) {
  Json view = Json::object();
  view["ok"] = true;
  view["enabled"] = BoolMember(config, "enabled", false);
  view["requireLoginOnStart"] = BoolMember(config, "requireLoginOnStart", false);
  view["autoLockMinutes"] = IntMember(config, "autoLockMinutes", 0);
  const Json* roles = ArrayMember(config, "roles");
  view["roles"] = roles ? *roles : Json::array();
  Json users = Json::array();
  if (const Json* stored = ArrayMember(config, "users"))
    for (const Json& user : *stored) users.push_back(PublicUserCopy(user));
  view["users"] = std::move(users);
  const Json* current = SessionUser(manager, config, token);
  // While staff access is off and no session matches, the owner account is shown as the current
  // user.
  if (!current && !BoolMember(config, "enabled", false))
    current = FindStaffUser(config, "usr-admin");
  view["currentUser"] = current ? PublicUserCopy(*current) : Json(nullptr);
  const Json* log = ArrayMember(config, "auditLog");
  view["auditLog"] = log ? *log : Json::array();
  // The trimmed token is echoed only when one was given, whether or not it matched a session.
  if (!Trim(token).empty()) view["token"] = Trim(token);
  return view;
}

}  // namespace hrp
