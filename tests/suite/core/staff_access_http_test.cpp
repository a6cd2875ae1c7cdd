// Staff access end to end over HTTP: the configuration view, turning staff access on, signing in
// and out, the audit log, saving users and roles with its authorisation and owner rules, the
// upgrade of older PIN hashes and the sign-in throttle.
#include <gtest/gtest.h>

#include <regex>

#include "suite/core/suite_server_fixture.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// These are the server's exact refusal texts. The tests compare them against whole reply bodies,
// so any change in wording fails them.
constexpr const char* kNeedPin =
    "Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access.";
constexpr const char* kNeedOwner =
    "At least one active Owner / Administrator account must remain enabled.";
constexpr const char* kSaveDenied =
    "Administrator permission or Admin PIN is required to update users and roles.";
constexpr const char* kTooMany =
    "Too many incorrect PIN attempts. Sign-in for this account is paused for 60 seconds; please "
    "wait a minute and try again.";

using StaffAccessHttpTest = SuiteServerTest;

// Keys in extra overwrite or add to the default owner's fields. For example, Owner({{"pin",
// "2468"}}) adds a plain PIN, and Owner({{"active", false}}) disables the account.
Json Owner(Json extra = Json::object()) {
  Json owner = {
      {"id", "usr-admin"}, {"name", "Admin / Owner"}, {"roleId", "admin"}, {"active", true}};
  for (auto& [key, value] : extra.items()) owner[key] = value;
  return owner;
}

// Index 0 of auditLog is the newest entry, as AuditLogKeepsTheNewestHundred shows.
std::string TopEvent(const Json& config) { return config["auditLog"][0]["event"]; }

TEST_F(StaffAccessHttpTest, WithNoFileTheViewShowsTheDefaults) {
  StartServer();
  HttpResult res = Send("GET", "/api/quelvo/rbac/config");
  ASSERT_EQ(res.status, 200);
  const Json& view = res.json;
  std::vector<std::string> keys;
  for (auto& [key, value] : view.items()) keys.push_back(key);
  // The expected order is not alphabetical. The Json type therefore keeps insertion order, and the
  // view's field order is part of what is checked.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ok", "enabled", "requireLoginOnStart", "autoLockMinutes",
                                      "roles", "users", "currentUser", "auditLog"}));
  EXPECT_EQ(view["enabled"], false);
  EXPECT_EQ(view["roles"].size(), 5u);
  ASSERT_EQ(view["users"].size(), 1u);
  EXPECT_EQ(view["users"][0]["id"], "usr-admin");
  EXPECT_EQ(view["users"][0]["hasPin"], false);
  EXPECT_FALSE(view["users"][0].contains("pinHash"));
  EXPECT_EQ(view["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(view["auditLog"], Json::array());
  // Reading the defaults answers from memory and creates no file.
  EXPECT_FALSE(std::filesystem::exists(root_ + "data/quelvo_rbac.json"));  // not written back
}

TEST_F(StaffAccessHttpTest, TurningOnNeedsAnOwnerPinAndThenGuardsTheEngine) {
  StartServer();
  // The only default account is the owner, and it has no PIN, so turning staff access on is
  // refused with 422 and nothing is written.
  HttpResult refused = Post("/api/quelvo/rbac/save", Json{{"enabled", true}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json["error"], kNeedPin);
  EXPECT_FALSE(std::filesystem::exists(root_ + "data/quelvo_rbac.json"));

  // The PIN is sent with surrounding spaces. The later SignIn with "2468" succeeds, so the spaces
  // do not become part of the PIN.
  HttpResult saved = Post("/api/quelvo/rbac/save",
                          Json{{"enabled", true}, {"users", {Owner({{"pin", " 2468 "}})}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["enabled"], true);
  // A successful save that turns staff access on returns a session token for the owner, in the
  // QLVSESS- form with 24 upper-case hex digits.
  std::string token = saved.json["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("QLVSESS-[0-9A-F]{24}")));
  EXPECT_EQ(saved.json["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(saved.json["currentUser"]["hasPin"], true);
  EXPECT_EQ(TopEvent(saved.json), "Updated staff users, roles & screen permissions");
  EXPECT_EQ(saved.json["auditLog"][0]["actor"], "Admin");

  // The stored file has the view's keys minus ok and currentUser. The plain pin is never written,
  // only its PBKDF2 hash.
  Json stored = StoredConfig();
  std::vector<std::string> keys;
  for (auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "requireLoginOnStart", "autoLockMinutes",
                                            "roles", "users", "auditLog"}));
  EXPECT_FALSE(stored["users"][0].contains("pin"));
  EXPECT_EQ(stored["users"][0]["pinHash"].get<std::string>().rfind("pbkdf2-sha256$", 0), 0u);

  // Once staff access is on, a payroll route without a token gets 401. A token is accepted either
  // in the _qlv_tok query parameter or in the _qlvToken body field.
  EXPECT_EQ(Post("/api/employee", Json::object()).status, 401);
  EXPECT_EQ(Post("/api/employee?_qlv_tok=" + token, Json::object()).status, 200);
  std::string signed_in = SignIn("usr-admin", "2468");
  EXPECT_EQ(Post("/api/employee", Json{{"_qlvToken", signed_in}}).status, 200);
}

TEST_F(StaffAccessHttpTest, SavingWithoutAnActiveOwnerIsRefusedEvenWhileOff) {
  StartServer();
  Json cashier = {{"id", "usr-c"}, {"name", "C"}, {"roleId", "cashier"}};
  // Three lists that lack an active owner: only a cashier, a cashier plus an inactive owner, and
  // no users at all. Each is refused with the same body although enabled is never sent, and the
  // file is never created.
  for (const Json& users : {Json::array({cashier}),
                            Json::array({cashier, Owner({{"active", false}})}), Json::array()}) {
    SCOPED_TRACE(users.dump());
    HttpResult res = Post("/api/quelvo/rbac/save", Json{{"users", users}});
    EXPECT_EQ(res.status, 422);
    EXPECT_EQ(res.body, Json({{"ok", false}, {"error", kNeedOwner}}).dump());
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "data/quelvo_rbac.json"));
}

TEST_F(StaffAccessHttpTest, SignInFindsTheAccountIgnoringCase) {
  WriteStaffConfig();
  StartServer();
  // The userId is trimmed and matched without regard to case, so " USR-ADMIN " finds usr-admin.
  HttpResult res = Post("/api/quelvo/rbac/login", Json{{"userId", " USR-ADMIN "}, {"pin", "1111"}});
  ASSERT_EQ(res.status, 200);
  std::vector<std::string> keys;
  for (auto& [key, value] : res.json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "token", "user", "config"}));
  EXPECT_EQ(res.json["user"]["id"], "usr-admin");
  EXPECT_FALSE(res.json["user"].contains("pinHash"));
  // The login reply embeds the full config view, and that view carries the same token as the top
  // level.
  EXPECT_EQ(res.json["config"]["token"], res.json["token"]);
  EXPECT_EQ(res.json["config"]["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(TopEvent(StoredConfig()), "Signed in (admin)");
  // By username when userId is empty.
  EXPECT_EQ(
      Post("/api/quelvo/rbac/login", Json{{"userId", ""}, {"username", "cash"}, {"pin", "3333"}})
          .json["user"]["id"],
      "usr-cash");
}

TEST_F(StaffAccessHttpTest, SignInRefusals) {
  WriteStaffConfig();
  Json config = StoredConfig();
  // Index 2 is the cashier account, which is suspended here. A viewer without any PIN is appended,
  // and the edited file is written before the server starts.
  config["users"][2]["active"] = false;
  config["users"].push_back(Json{{"id", "usr-nopin"}, {"name", "No Pin"}, {"roleId", "viewer"}});
  testing::WriteFile(root_ + "data/quelvo_rbac.json", config.dump());
  StartServer();
  HttpResult unknown = Post("/api/quelvo/rbac/login", Json{{"userId", "ghost"}, {"pin", "1"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"ok":false,"error":"User account not found."})");
  HttpResult suspended =
      Post("/api/quelvo/rbac/login", Json{{"userId", "usr-cash"}, {"pin", "3333"}});
  EXPECT_EQ(suspended.status, 403);
  EXPECT_EQ(suspended.json["error"],
            "This staff account is currently suspended. Contact your administrator.");
  // A wrong PIN is recorded in the audit log with the account's display name as the actor.
  HttpResult wrong = Post("/api/quelvo/rbac/login", Json{{"userId", "usr-mgr"}, {"pin", "0000"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, R"({"ok":false,"error":"Incorrect PIN. Please try again."})");
  Json stored = StoredConfig();
  EXPECT_EQ(TopEvent(stored), "Failed PIN sign-in attempt blocked");
  EXPECT_EQ(stored["auditLog"][0]["actor"], "Mary Manager");
  // An account without a PIN signs in with any PIN, an empty one included.
  HttpResult no_pin = Post("/api/quelvo/rbac/login", Json{{"userId", "usr-nopin"}});
  EXPECT_EQ(no_pin.status, 200);
  EXPECT_EQ(TopEvent(StoredConfig()), "Signed in (viewer)");
}

TEST_F(StaffAccessHttpTest, SignOutEndsOnlyThatSession) {
  WriteStaffConfig();
  StartServer();
  // Two sign-ins of one account give two independent tokens, and logout removes only the token it
  // is sent.
  std::string first = SignIn("usr-cash", "3333");
  std::string second = SignIn("usr-cash", "3333");
  HttpResult out = Post("/api/quelvo/rbac/logout", Json{{"token", first}});
  EXPECT_EQ(out.body, R"({"ok":true})");
  EXPECT_EQ(TopEvent(StoredConfig()), "Signed out / locked workstation");
  EXPECT_EQ(StoredConfig()["auditLog"][0]["actor"], "Carl Cashier");
  EXPECT_EQ(Post("/api/employee?_qlv_tok=" + first, Json::object()).status, 401);
  EXPECT_EQ(Post("/api/employee?_qlv_tok=" + second, Json::object()).status, 200);
  // Logging out an already removed token, or sending no token, still replies ok.
  EXPECT_EQ(Post("/api/quelvo/rbac/logout", Json{{"token", first}}).body, R"({"ok":true})");
  EXPECT_EQ(Post("/api/quelvo/rbac/logout", Json::object()).body, R"({"ok":true})");
}

TEST_F(StaffAccessHttpTest, AuditLogKeepsTheNewestHundred) {
  StartServer();
  // A blank event is dropped, but the route still answers ok and creates no file.
  EXPECT_EQ(Post("/api/quelvo/rbac/audit", Json{{"event", "  "}}).body, R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(root_ + "data/quelvo_rbac.json"));
  // After 101 entries the oldest one has been pushed out: index 0 holds entry 101 and index 99
  // holds entry 2.
  for (int i = 1; i <= 101; ++i) {
    ASSERT_EQ(Post("/api/quelvo/rbac/audit",
                   Json{{"event", "Printed payslip " + std::to_string(i)}, {"actor", "Desk 1"}})
                  .status,
              200);
  }
  Json log = StoredConfig()["auditLog"];
  ASSERT_EQ(log.size(), 100u);
  EXPECT_EQ(log[0]["event"], "Printed payslip 101");
  EXPECT_EQ(log[0]["actor"], "Desk 1");
  EXPECT_EQ(log[99]["event"], "Printed payslip 2");
}

TEST_F(StaffAccessHttpTest, AuditActorDefaultsToTheSessionUser) {
  WriteStaffConfig();
  StartServer();
  std::string token = SignIn("usr-acc", "4444");
  // No actor is sent, so the actor is taken from the session of the token.
  Post("/api/quelvo/rbac/audit", Json{{"event", "Exported P10"}, {"token", token}});
  EXPECT_EQ(StoredConfig()["auditLog"][0]["actor"], "Ann Accountant");
  // With neither an actor nor a token, the actor falls back to "System".
  Post("/api/quelvo/rbac/audit", Json{{"event", "Anonymous"}});
  EXPECT_EQ(StoredConfig()["auditLog"][0]["actor"], "System");
}

TEST_F(StaffAccessHttpTest, SavingKeepsPinsThatWereNotResent) {
  WriteStaffConfig();
  StartServer();
  std::string token = SignIn("usr-admin", "1111");
  // Index 1 is the manager, index 2 the cashier and index 3 one more fixture account. The five
  // fixture accounts fill indices 0–4, so the appended clerk lands at index 5.
  Json users = StoredConfig()["users"];
  const std::string cashier_hash = users[2]["pinHash"];
  // A user sent without pinHash keeps the hash that is already stored.
  for (Json& user : users) user.erase("pinHash");  // as the user interface sends them
  users[1]["pinHash"] = "";                        // an empty hash is no instruction either
  // hasPin is only a field of the view. It is dropped on save and has no effect on the stored
  // hash.
  users[3]["hasPin"] = true;
  // The new clerk has no id, so one is generated in the form usr-<digits>-<index>, with index 5
  // here. Its plain PIN is hashed.
  users.push_back(Json{{"name", "New Clerk"}, {"roleId", "cashier"}, {"pin", "7777"}});
  HttpResult res = Post("/api/quelvo/rbac/save", Json{{"token", token}, {"users", users}});
  ASSERT_EQ(res.status, 200) << res.body;
  Json stored = StoredConfig()["users"];
  EXPECT_EQ(stored[2]["pinHash"], cashier_hash);
  EXPECT_FALSE(stored[1]["pinHash"].get<std::string>().empty());
  EXPECT_FALSE(stored[3].contains("hasPin"));
  EXPECT_TRUE(std::regex_match(stored[5]["id"].get<std::string>(), std::regex(R"(usr-\d+-5)")));
  // A token is "QLVSESS-" (8 characters) plus 24 hex digits, which makes 32 characters. The
  // manager's kept hash still accepts 2222.
  EXPECT_EQ(SignIn("usr-mgr", "2222").size(), 32u);
  EXPECT_EQ(SignIn(stored[5]["id"], "7777").size(), 32u);
  // A save authorised by a session returns that same token rather than a new one.
  EXPECT_EQ(res.json["token"], token);
}

TEST_F(StaffAccessHttpTest, SaveIsAuthorisedBySessionOrOwnerPin) {
  WriteStaffConfig();
  StartServer();
  const Json users = StoredConfig()["users"];
  // Every call resends the same unchanged users, so only the credential in body decides the
  // outcome.
  auto save = [&](Json body) {
    body["users"] = users;
    body["auditNote"] = "Changed roles";
    return Post("/api/quelvo/rbac/save", body);
  };
  std::string manager_token = SignIn("usr-mgr", "2222");
  // Four refusals: no credential, a manager session, the manager's own PIN given as adminPin, and
  // a wrong PIN. Each gets the identical 403 body carrying rbacDenied.
  for (const Json& body : {Json::object(), Json{{"token", manager_token}},
                           Json{{"adminPin", "2222"}}, Json{{"adminPin", "9999"}}}) {
    SCOPED_TRACE(body.dump());
    HttpResult res = save(body);
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.body, Json({{"ok", false}, {"rbacDenied", true}, {"error", kSaveDenied}}).dump());
  }
  // The owner's PIN given as adminPin authorises the save and opens a session for the owner.
  // auditNote becomes the event, with the owner's full name as the actor.
  HttpResult by_pin = save(Json{{"adminPin", "1111"}});
  ASSERT_EQ(by_pin.status, 200);
  EXPECT_EQ(by_pin.json["currentUser"]["id"], "usr-admin");  // a session for the acting owner
  EXPECT_EQ(StoredConfig()["auditLog"][0]["actor"], "Admin / Owner");
  EXPECT_EQ(TopEvent(StoredConfig()), "Changed roles");
  HttpResult by_session = save(Json{{"token", SignIn("usr-admin", "1111")}});
  EXPECT_EQ(by_session.status, 200);
}

// The save sets the cashier inactive, and a token issued before it stops working at once.
TEST_F(StaffAccessHttpTest, SuspendingAUserEndsTheirSessionsAtOnce) {
  WriteStaffConfig();
  StartServer();
  std::string cashier = SignIn("usr-cash", "3333");
  EXPECT_EQ(Post("/api/employee?_qlv_tok=" + cashier, Json::object()).status, 200);
  Json users = StoredConfig()["users"];
  users[2]["active"] = false;
  ASSERT_EQ(Post("/api/quelvo/rbac/save", Json{{"adminPin", "1111"}, {"users", users}}).status,
            200);
  EXPECT_EQ(Post("/api/employee?_qlv_tok=" + cashier, Json::object()).status, 401);
}

TEST_F(StaffAccessHttpTest, AnOlderPinHashWorksOnceAndIsReplaced) {
  WriteStaffConfig();
  Json config = StoredConfig();
  // The older form is an unsalted SHA-256 hex of fixed text, the program slug, the account id and
  // the PIN, joined with '|'.
  const std::string legacy = Sha256Hex("QLVPIN-v1.0|hr-payroll-system|usr-admin|1357");
  config["users"][0]["pinHash"] = legacy;
  testing::WriteFile(root_ + "data/quelvo_rbac.json", config.dump());
  StartServer();
  // A failed attempt leaves the old hash untouched. The first success rewrites it in PBKDF2 form,
  // and a later success keeps that new hash as it is.
  EXPECT_EQ(Post("/api/quelvo/rbac/login", Json{{"userId", "usr-admin"}, {"pin", "0000"}}).status,
            401);
  EXPECT_EQ(StoredConfig()["users"][0]["pinHash"], legacy);
  EXPECT_EQ(SignIn("usr-admin", "1357").size(), 32u);
  std::string upgraded = StoredConfig()["users"][0]["pinHash"];
  EXPECT_EQ(upgraded.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_EQ(SignIn("usr-admin", "1357").size(), 32u);
  EXPECT_EQ(StoredConfig()["users"][0]["pinHash"], upgraded);
}

TEST_F(StaffAccessHttpTest, FiveWrongPinsPauseTheAccountForAMinute) {
  WriteStaffConfig();
  StartServer();
  // The throttle clock is swapped under the manager lock. The lambda reads now under clock_mutex
  // because server threads call it while the test advances it.
  auto now = StaffSessions::Clock::now();
  std::mutex clock_mutex;
  {
    std::lock_guard<std::recursive_mutex> guard(manager().lock());
    manager().sessions().SetClockForTesting([&] {
      std::lock_guard<std::mutex> lock(clock_mutex);
      return now;
    });
  }
  auto login = [&](const char* pin) {
    return Post("/api/quelvo/rbac/login", Json{{"userId", "usr-cash"}, {"pin", pin}});
  };
  // After five wrong PINs in a row, even the correct PIN gets 429 and adds its own audit entry.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("0000").status, 401);
  HttpResult paused = login("3333");
  EXPECT_EQ(paused.status, 429);
  EXPECT_EQ(paused.body, Json({{"ok", false}, {"error", kTooMany}}).dump());
  EXPECT_EQ(TopEvent(StoredConfig()), "Sign-in refused after repeated incorrect PINs");
  EXPECT_EQ(SignIn("usr-mgr", "2222").size(), 32u);  // other accounts are not affected
  {
    std::lock_guard<std::mutex> lock(clock_mutex);
    // 61 seconds is past the 60-second pause, so the correct PIN works again.
    now += std::chrono::seconds(61);
  }
  EXPECT_EQ(login("3333").status, 200);
  // The admin PIN of the save route is throttled the same way.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Post("/api/quelvo/rbac/save", Json{{"adminPin", "0000"}}).status, 403);
  // After five wrong admin PINs on the save route, the owner's correct PIN is also refused with
  // 429.
  EXPECT_EQ(Post("/api/quelvo/rbac/save", Json{{"adminPin", "1111"}}).status, 429);
  {
    std::lock_guard<std::recursive_mutex> guard(manager().lock());
    // Restore the real clock, because the lambda captures locals that end with this test.
    manager().sessions().SetClockForTesting(nullptr);
  }
}

TEST_F(StaffAccessHttpTest, AFileThatIsNotJsonReadsAsTheDefaults) {
  // Truncated JSON reads as the defaults, so staff access stays off and payroll routes answer
  // without a token.
  testing::WriteFile(root_ + "data/quelvo_rbac.json", "{\"enabled\": true, \"users\": [");
  StartServer();
  EXPECT_EQ(Send("GET", "/api/quelvo/rbac/config").json["enabled"], false);
  EXPECT_EQ(Post("/api/employee", Json::object()).status, 200);
}

}  // namespace
}  // namespace hrp
