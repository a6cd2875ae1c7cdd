// Every route of the engine against the staff access gate: with staff access off, on without a
// session, on with a session of each preset role, and with a token that is unknown or signed
// out. The table below is written by hand from what each route does; a route added to the
// engine without a row here fails the completeness check, so nobody adds a route without
// deciding who may call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "api/payroll_routes.h"
#include "security/security_fixture.h"
#include "suite/core/gate_refusals.h"

namespace hrp {
namespace {

using testing::kNoExport;
using testing::kReadOnly;
using testing::kRestricted;
using testing::kSignIn;

// What the gate asks of a caller before the route runs.
enum class Need {
  kPublic,           // nothing, not even a session
  kSession,          // a signed-in session
  kChecking,         // a session; a POST that only reads or checks (scan, status, notify, open-url)
  kChange,           // canCreate or canEdit
  kDelete,           // canDelete
  kSettings,         // canManageSettings
  kExport,           // canExport or canManageSettings
  kExportAndChange,  // both of the above: an exchange that sends the data and merges changes
};

struct RouteRow {
  const char* method;
  const char* path;
  Need need;
  bool runs = true;  // false: the route would stop the engine; only its refusals are checked
};

// clang-format off
const RouteRow kRoutes[] = {
    // Payroll routes.
    {"GET", "/api/state", Need::kSession},
    {"POST", "/api/preset", Need::kSettings},
    {"POST", "/api/settings", Need::kSettings},
    {"POST", "/api/employee", Need::kChange},
    {"POST", "/api/run-payslip", Need::kChange},
    {"POST", "/api/run-bulk-payroll", Need::kChange},
    {"GET", "/api/payslip-view", Need::kSession},
    {"POST", "/api/advance", Need::kChange},
    {"GET", "/api/advance-view", Need::kSession},
    {"POST", "/api/attendance", Need::kChange},
    {"GET", "/api/report-preview", Need::kSession},
    {"GET", "/api/payout-csv-preview", Need::kSession},
    // Writes the bank / M-Pesa payout file: an export, like the report bundle.
    {"POST", "/api/export-payout-csv", Need::kExport},
    {"POST", "/api/export-reports", Need::kExport},
    // Suite core.
    {"GET", "/api/quelvo/info", Need::kPublic},
    {"GET", "/api/quelvo/sync/ping", Need::kPublic},
    {"POST", "/api/quelvo/check-update", Need::kChecking},
    {"POST", "/api/quelvo/restart-update", Need::kChange, false},
    {"POST", "/api/quelvo/open-url", Need::kChecking},
    // Staff access: open so that staff can sign in; the save route authorises itself.
    {"GET", "/api/quelvo/rbac/config", Need::kPublic},
    {"POST", "/api/quelvo/rbac/login", Need::kPublic},
    {"POST", "/api/quelvo/rbac/logout", Need::kPublic},
    {"POST", "/api/quelvo/rbac/save", Need::kPublic},
    {"POST", "/api/quelvo/rbac/audit", Need::kPublic},
    // Outbound.
    {"POST", "/api/quelvo/notify", Need::kChecking},
    // Messaging and devices.
    {"GET", "/api/quelvo/hardware/scan", Need::kSession},
    {"POST", "/api/quelvo/hardware/scan", Need::kChecking},
    {"POST", "/api/quelvo/integrations", Need::kSettings},
    {"POST", "/api/quelvo/hardware/print", Need::kChange},
    {"POST", "/api/quelvo/sms/send", Need::kChange},
    {"POST", "/api/quelvo/messaging/send", Need::kChange},
    {"POST", "/api/quelvo/hardware/cash-drawer", Need::kChange},
    // Backups.
    {"GET", "/api/quelvo/backup/status", Need::kSession},
    {"GET", "/api/quelvo/backup/download", Need::kExport},
    {"POST", "/api/quelvo/backup/config", Need::kSettings},
    {"POST", "/api/quelvo/backup/pick-folder", Need::kChange},
    {"POST", "/api/quelvo/backup/run-now", Need::kSettings},
    {"POST", "/api/quelvo/backup/restore", Need::kSettings},
    {"POST", "/api/quelvo/backup/cloud/status", Need::kChecking},
    // Replaces the whole payroll database, as a local restore does.
    {"POST", "/api/quelvo/backup/cloud/restore", Need::kSettings},
    // Destroys a stored backup.
    {"POST", "/api/quelvo/backup/cloud/delete", Need::kDelete},
    // Business records, payments, sync, support.
    {"POST", "/api/quelvo/support-ticket", Need::kChange},
    {"POST", "/api/quelvo/provider-request", Need::kChange},
    {"POST", "/api/quelvo/error-report", Need::kPublic},
    {"GET", "/api/quelvo/business-profile", Need::kSession},
    {"POST", "/api/quelvo/business-profile", Need::kSettings},
    {"GET", "/api/quelvo/customers", Need::kSession},
    {"POST", "/api/quelvo/customers", Need::kChange},
    {"DELETE", "/api/quelvo/customers", Need::kDelete},
    {"POST", "/api/quelvo/customer-paystack/charge", Need::kChange},
    {"GET", "/api/quelvo/customer-paystack/verify", Need::kSession},
    {"POST", "/api/quelvo/customer-paypal/create", Need::kChange},
    {"GET", "/api/quelvo/customer-paypal/verify", Need::kSession},
    {"GET", "/api/quelvo/sync/export", Need::kExport},
    {"POST", "/api/quelvo/sync/import", Need::kChange},
    // Sends every salary and bank account to a team room the caller names (an export), then
    // merges the changes phones queued there.
    {"POST", "/api/quelvo/sync/cloud-now", Need::kExportAndChange},
};
// clang-format on

// The permissions of the preset roles, written out here rather than read from the engine.
struct RoleGrants {
  const char* account;
  bool create, edit, del, exp, settings;
};
const RoleGrants kRoles[] = {
    {"usr-admin", true, true, true, true, true},     {"usr-mgr", true, true, false, true, false},
    {"usr-cash", true, false, false, false, false},  {"usr-acc", false, false, false, true, false},
    {"usr-view", false, false, false, false, false},
};

std::string GateRefusal(int status, const char* message) {
  Json body = Json::object();
  body["ok"] = false;
  body[status == 401 ? "rbacRequired" : "rbacDenied"] = true;
  body["error"] = message;
  return body.dump();
}

// The refusal a caller meets at the gate, or nullptr when the request passes to the route.
struct Expected {
  int status = 0;
  const char* message = nullptr;
};

Expected ForSession(Need need, const RoleGrants& role) {
  switch (need) {
    case Need::kPublic:
    case Need::kSession:
    case Need::kChecking:
      return {};
    case Need::kChange:
      return role.create || role.edit ? Expected{} : Expected{403, kReadOnly};
    case Need::kDelete:
      return role.del ? Expected{} : Expected{403, kRestricted};
    case Need::kSettings:
      return role.settings ? Expected{} : Expected{403, kRestricted};
    case Need::kExport:
      return role.exp || role.settings ? Expected{} : Expected{403, kNoExport};
    case Need::kExportAndChange:
      if (!role.exp && !role.settings) return {403, kNoExport};
      return role.create || role.edit ? Expected{} : Expected{403, kReadOnly};
  }
  return {};
}

Expected WithoutSession(Need need) {
  return need == Need::kPublic ? Expected{} : Expected{401, kSignIn};
}

bool IsGateRefusal(const SuiteHttpResult& res) {
  const std::pair<int, const char*> refusals[] = {
      {401, kSignIn}, {403, kRestricted}, {403, kNoExport}, {403, kReadOnly}};
  for (const auto& [status, message] : refusals) {
    if (res.status == status && res.body == GateRefusal(status, message)) return true;
  }
  return false;
}

class AccessTableTest : public SecurityTest {
 protected:
  // Sends every row with this token and checks the gate's answer. Counts the requests made.
  void Walk(const std::string& label, const std::string& token,
            const std::function<Expected(Need)>& expect) {
    for (const RouteRow& row : kRoutes) {
      SCOPED_TRACE(label + ": " + row.method + " " + row.path);
      Expected want = expect(row.need);
      if (!want.message && !row.runs) continue;
      HttpResult res = Call(row.method, row.path, token);
      ++requests_;
      ASSERT_NE(res.status, 0) << "no reply: the engine stopped";
      if (want.message) {
        EXPECT_EQ(res.status, want.status);
        EXPECT_EQ(res.body, GateRefusal(want.status, want.message));
      } else {
        EXPECT_FALSE(IsGateRefusal(res)) << res.status << " " << res.body;
      }
    }
  }

  int requests_ = 0;
};

TEST_F(AccessTableTest, TheTableListsEveryRouteTheEngineAnswers) {
  StartEngine();
  std::set<std::pair<std::string, std::string>> engine;
  for (const auto& [method, path] : PayrollRouteList()) engine.insert({method, path});
  for (const auto& [method, path] : manager().RegisteredRoutes())
    engine.insert({method, "/api/quelvo/" + path});
  std::set<std::pair<std::string, std::string>> table;
  for (const RouteRow& row : kRoutes)
    EXPECT_TRUE(table.insert({row.method, row.path}).second) << "listed twice: " << row.path;
  for (const auto& route : engine)
    EXPECT_TRUE(table.count(route))
        << "route without an access row: " << route.first << " " << route.second;
  for (const auto& route : table)
    EXPECT_TRUE(engine.count(route))
        << "row for a route that does not exist: " << route.first << " " << route.second;
}

TEST_F(AccessTableTest, EveryRouteMeetsTheGateAsItsRowSays) {
  WriteStaffConfig(false);
  StartEngine();
  // Off: nothing is refused, with or without a token.
  Walk("off", "", [](Need) { return Expected{}; });

  WriteStaffConfig(true);
  std::map<std::string, std::string> tokens;
  for (const StaffAccount& account : kStaff) tokens[account.id] = SignIn(account.id, account.pin);
  std::string signed_out = SignIn("usr-admin", "1111");
  ASSERT_EQ(Post("/api/quelvo/rbac/logout", Json{{"token", signed_out}}).status, 200);

  Walk("on, no session", "", WithoutSession);
  Walk("on, unknown token", "QLVSESS-0123456789ABCDEF01234567", WithoutSession);
  Walk("on, signed-out token", signed_out, WithoutSession);
  for (const RoleGrants& role : kRoles) {
    Walk(std::string("on, ") + role.account, tokens[role.account],
         [&role](Need need) { return ForSession(need, role); });
  }

  // Nothing that ran stopped the engine, and the whole table was walked.
  EXPECT_EQ(shutdown_requests_, 0);
  EXPECT_EQ(Send("GET", "/api/quelvo/info").status, 200);
  const int rows = static_cast<int>(std::size(kRoutes));
  const int no_run = static_cast<int>(std::count_if(std::begin(kRoutes), std::end(kRoutes),
                                                    [](const RouteRow& r) { return !r.runs; }));
  // Nine cases; the restart row is skipped where it would pass (off, and the owner, the manager
  // and the cashier, who may change records).
  EXPECT_EQ(requests_, rows * 9 - no_run * 4);
  RecordProperty("routes", rows);
}

// The open staff access view lists the accounts for the sign-in screen, but the audit log (who
// did what, and when) only for a signed-in session.
TEST_F(AccessTableTest, BeforeSignInTheStaffViewHidesTheAuditLog) {
  WriteStaffConfig(true);
  StartEngine();
  const std::string owner = SignIn("usr-admin", "1111");
  for (const std::string& token :
       {std::string(), std::string("QLVSESS-0123456789ABCDEF01234567")}) {
    HttpResult open = Call("GET", "/api/quelvo/rbac/config", token);
    ASSERT_EQ(open.status, 200);
    EXPECT_EQ(open.json["users"].size(), 5u);
    EXPECT_TRUE(open.json["currentUser"].is_null());
    EXPECT_EQ(open.json["auditLog"], Json::array());
  }
  HttpResult signed_in = Call("GET", "/api/quelvo/rbac/config", owner);
  EXPECT_EQ(signed_in.json["auditLog"][0]["event"], "Signed in (admin)");
  // While staff access is off everyone is the owner and sees it all.
  WriteStaffConfig(false);
  SignIn("usr-cash", "3333");
  EXPECT_EQ(Call("GET", "/api/quelvo/rbac/config", "").json["auditLog"][0]["event"],
            "Signed in (cashier)");
}

// An imported change file is replayed as the session that sent it, never with more: a cashier
// cannot change the organisation settings by importing the request, not even one that carries
// the owner's token, while what a cashier may do directly still merges.
TEST_F(AccessTableTest, SyncImportRunsAsTheSenderAndNoMore) {
  WriteStaffConfig(true);
  StartEngine();
  const std::string owner = SignIn("usr-admin", "1111");
  const std::string cashier = SignIn("usr-cash", "3333");
  const Json actions = Json::array({
      Json{{"path", "/api/settings"}, {"body", Json{{"orgName", "Taken Over Ltd"}}}},
      Json{{"path", "/api/settings"},
           {"body", Json{{"orgName", "Taken Over Ltd"}, {"_qlvToken", owner}}}},
      Json{{"path", "/api/settings?_qlv_tok=" + owner},
           {"body", Json{{"orgName", "Taken Over Ltd"}}}},
      Json{{"path", "/api/preset"}, {"body", Json{{"orgPreset", "ngo_public"}}}},
      Json{{"path", "/api/export-reports"}, {"body", Json::object()}},
      Json{{"path", "/api/quelvo/business-profile"}, {"body", Json{{"name", "Taken"}}}},
      Json{{"method", "DELETE"}, {"path", "/api/quelvo/customers?id=1"}},
  });
  HttpResult res =
      Call("POST", "/api/quelvo/sync/import", cashier, Json{{"actions", actions}}.dump());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.json["appliedCount"], 0);
  EXPECT_FALSE(std::filesystem::exists(root_ + "exports"));
  EXPECT_EQ(Call("GET", "/api/state", owner).json["settings"]["orgName"], "Our Organization Ltd");

  const Json employee = Json::array({Json{
      {"path", "/api/employee"},
      {"body", Json{{"staffNo", "EMP9"}, {"fullName", "Jane W"}, {"basicSalaryKES", 50000}}}}});
  res = Call("POST", "/api/quelvo/sync/import", cashier, Json{{"actions", employee}}.dump());
  EXPECT_EQ(res.json["appliedCount"], 1) << res.body;
  const Json settings =
      Json::array({Json{{"path", "/api/settings"}, {"body", Json{{"orgName", "Owner Ltd"}}}}});
  res = Call("POST", "/api/quelvo/sync/import", owner, Json{{"actions", settings}}.dump());
  EXPECT_EQ(res.json["appliedCount"], 1) << res.body;
  EXPECT_EQ(Call("GET", "/api/state", owner).json["settings"]["orgName"], "Owner Ltd");
}

}  // namespace
}  // namespace hrp
