// Staff access control: optional PIN sign-in with roles, per-action permissions, in-memory
// sessions and an audit log, kept in quelvo_rbac.json. While it is switched off (the default)
// everything is open; once the owner turns it on, the request gate asks for a session and checks
// the permission each request needs.
//
// The configuration is a JSON object (enabled, requireLoginOnStart, autoLockMinutes, roles,
// users, auditLog). Every function here that reads or writes the file or the session table is
// called with the manager lock held; the routes take it themselves.
#pragma once

#include <string>

#include "suite/core/data_files.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kRbacFileName = "quelvo_rbac.json";
inline constexpr size_t kMaxAuditEntries = 100;

// The five preset roles, in order.
Json PresetRoles();
// The default configuration: switched off, the preset roles, the owner account "usr-admin"
// (no PIN, created now) and an empty audit log.
Json DefaultRbacConfig();

// The stored configuration, or the default one when the file is absent or not an object.
Json LoadRbacConfig(const TQuelvoManager& manager);
// Writes the configuration file. False (with `error`) when it could not be written.
bool SaveRbacConfig(const TQuelvoManager& manager, const Json& config,
                    std::string* error = nullptr);

// Puts an entry at the front of auditLog (now, the trimmed actor or "System", the event) and
// keeps the newest kMaxAuditEntries. Does not save.
void AppendAuditEntry(Json& config, const std::string& actor, const std::string& event);

// The first user whose id or username equals the trimmed key ignoring ASCII case; null for an
// empty key or no match.
const Json* FindStaffUser(const Json& config, const std::string& key);
// The first role whose id equals `role_id` ignoring ASCII case; null when none.
const Json* FindStaffRole(const Json& config, const std::string& role_id);

// Whether a user object counts as active (`active` absent or not false).
bool IsActiveUser(const Json& user);

// The active user signed in with this token (trimmed); null when none.
const Json* SessionUser(TQuelvoManager& manager, const Json& config, const std::string& token);

// The permission test: full-access role or role "admin", else the user's own actions when it
// uses custom permissions, else the role's actions. False for no user or an inactive one.
bool HasPermission(const Json& config, const Json* user, const std::string& action);

// A user as sent to the user interface: without pinHash and pin, with hasPin.
Json PublicUserCopy(const Json& user);

// The configuration view sent to the user interface for this token.
Json RbacConfigView(TQuelvoManager& manager, const Json& config, const std::string& token);

// Adds the five /api/quelvo/rbac/ routes to the manager's route table.
void RegisterStaffAccessRoutes(TQuelvoManager& manager);

}  // namespace hrp
