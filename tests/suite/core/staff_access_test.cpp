// Staff access building blocks: the default configuration, the permission test, lookups, the
// audit log, PIN hashes, session tokens and the sign-in throttle.
#include "suite/core/staff_access.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "suite/core/staff_credentials.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

class StaffAccessTest : public ::testing::Test {
 protected:
  // PBKDF2 is lowered to 1000 iterations so hashing is fast. Setting 0 in TearDown returns to the
  // default of 600000, as DefaultParametersAreSlowAndStoredInTheHash shows.
  void SetUp() override { SetPinHashIterationsForTesting(1000); }
  void TearDown() override { SetPinHashIterationsForTesting(0); }
};

// The name becomes "<id> name" and the username "<id>-login". Keys in extra overwrite or add
// fields.
Json User(const std::string& id, const std::string& role, Json extra = Json::object()) {
  Json user = Json::object();
  user["id"] = id;
  user["name"] = id + " name";
  user["username"] = id + "-login";
  user["roleId"] = role;
  for (auto& [key, value] : extra.items()) user[key] = value;
  return user;
}

TEST_F(StaffAccessTest, DefaultConfigurationHasThePresetsAndTheOwner) {
  Json config = DefaultRbacConfig();
  EXPECT_EQ(config["enabled"], false);
  EXPECT_EQ(config["requireLoginOnStart"], false);
  EXPECT_EQ(config["autoLockMinutes"], 0);
  std::vector<std::string> ids;
  for (const Json& role : config["roles"]) ids.push_back(role["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"admin", "manager", "cashier", "accountant", "viewer"}));
  const Json& manager = config["roles"][1];
  // The whole role is compared as text, so field order, every action flag and the tab list all
  // count.
  EXPECT_EQ(manager.dump(),
            R"({"id":"manager","name":"Branch / Shift Manager","description":"Operational )"
            R"(oversight, daily reports, stock & staff workflows; cannot delete backups or manage )"
            R"(admin accounts.","isSystem":true,"fullAccess":false,"allowedViews":["*"],)"
            R"("allowedSuiteTabs":["customers","hardware","backups","updates","support","about"],)"
            R"("actions":{"canCreate":true,"canEdit":true,"canDelete":false,"canExport":true,)"
            R"("canPrint":true,"canViewFinancials":true,"canManageSettings":false,)"
            R"("canManageUsers":false}})");
  EXPECT_EQ(config["roles"][4]["allowedSuiteTabs"], Json::array());
  ASSERT_EQ(config["users"].size(), 1u);
  const Json& owner = config["users"][0];
  EXPECT_EQ(owner["id"], "usr-admin");
  EXPECT_EQ(owner["name"], "Admin / Owner");
  EXPECT_EQ(owner["pinHash"], "");
  EXPECT_TRUE(std::regex_match(owner["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(config["auditLog"], Json::array());
}

TEST_F(StaffAccessTest, PermissionTest) {
  Json config = DefaultRbacConfig();
  // boss has fullAccess but no actions object. noactions has neither, so it grants nothing.
  config["roles"].push_back(Json{{"id", "boss"}, {"fullAccess", true}});
  config["roles"].push_back(Json{{"id", "noactions"}});
  struct Case {
    const char* name;
    Json user;
    const char* action;
    bool expected;
  };
  // Inactive users get nothing. Custom actions apply only when useCustomPermissions is true and an
  // actions object is present; otherwise the role's actions apply. An unknown role, an absent
  // action or a non-boolean action all give false.
  const Case cases[] = {
      {"cashier may create", User("c", "cashier"), "canCreate", true},
      {"cashier may not edit", User("c", "cashier"), "canEdit", false},
      {"role id ignores case", User("c", "CASHIER"), "canCreate", true},
      {"full access role", User("b", "boss"), "canDelete", true},
      {"admin without its role", User("a", "Admin"), "canManageUsers", true},
      {"inactive user", User("c", "cashier", {{"active", false}}), "canCreate", false},
      {"custom permissions win",
       User("v", "viewer", {{"useCustomPermissions", true}, {"actions", {{"canDelete", true}}}}),
       "canDelete", true},
      {"custom action absent",
       User("v", "viewer", {{"useCustomPermissions", true}, {"actions", Json::object()}}),
       "canPrint", false},
      {"custom off uses role",
       User("m", "manager", {{"useCustomPermissions", false}, {"actions", {{"canDelete", true}}}}),
       "canDelete", false},
      {"custom without actions object", User("m", "manager", {{"useCustomPermissions", true}}),
       "canEdit", true},
      {"unknown role", User("x", "ghost"), "canPrint", false},
      {"role without actions", User("x", "noactions"), "canPrint", false},
      {"action not a boolean",
       User("v", "viewer", {{"useCustomPermissions", true}, {"actions", {{"canEdit", "yes"}}}}),
       "canEdit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasPermission(config, &c.user, c.action), c.expected);
  }
  // A null user never has a permission.
  EXPECT_FALSE(HasPermission(config, nullptr, "canPrint"));
}

TEST_F(StaffAccessTest, FindsUsersByIdOrUsernameIgnoringCase) {
  Json config = DefaultRbacConfig();
  config["users"].push_back(User("usr-2", "cashier"));
  // Lookup trims the text and ignores case, so "usr-2-LOGIN" finds usr-2 by its username. Empty or
  // unknown text gives nullptr.
  EXPECT_EQ((*FindStaffUser(config, " USR-ADMIN "))["id"], "usr-admin");
  EXPECT_EQ((*FindStaffUser(config, "Admin"))["id"], "usr-admin");
  EXPECT_EQ((*FindStaffUser(config, "usr-2-LOGIN"))["id"], "usr-2");
  EXPECT_EQ(FindStaffUser(config, ""), nullptr);
  EXPECT_EQ(FindStaffUser(config, "nobody"), nullptr);
  EXPECT_EQ((*FindStaffRole(config, "Viewer"))["name"], "Read-Only Viewer");
  EXPECT_EQ(FindStaffRole(config, "ghost"), nullptr);
}

TEST_F(StaffAccessTest, AuditLogKeepsTheNewestHundredFirst) {
  Json config = Json::object();
  // An auditLog that is not an array is replaced by one. A blank actor becomes "System" and a
  // padded actor is trimmed.
  config["auditLog"] = "not an array";
  AppendAuditEntry(config, "  ", "first");
  ASSERT_TRUE(config["auditLog"].is_array());
  EXPECT_EQ(config["auditLog"][0]["actor"], "System");
  // Entries 2–101 plus the first make 101. The oldest one, "first", is dropped, leaving 100
  // entries.
  for (int i = 2; i <= 101; ++i) AppendAuditEntry(config, " Jane ", "event " + std::to_string(i));
  ASSERT_EQ(config["auditLog"].size(), 100u);
  EXPECT_EQ(config["auditLog"][0]["event"], "event 101");
  EXPECT_EQ(config["auditLog"][0]["actor"], "Jane");
  EXPECT_EQ(config["auditLog"][99]["event"], "event 2");
  std::vector<std::string> keys;
  for (auto& [key, value] : config["auditLog"][0].items()) keys.push_back(key);
  // Each entry holds exactly ts, actor and event, in that order.
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "actor", "event"}));
}

TEST_F(StaffAccessTest, PublicCopyHidesThePinHash) {
  // The copy drops both pinHash and a plain pin. hasPin is true when the hash has text after
  // trimming, so "  " gives false.
  Json user = User("u", "cashier", {{"pinHash", " x "}, {"pin", "1234"}});
  Json copy = PublicUserCopy(user);
  EXPECT_FALSE(copy.contains("pinHash"));
  EXPECT_FALSE(copy.contains("pin"));
  EXPECT_EQ(copy["hasPin"], true);
  EXPECT_EQ(PublicUserCopy(User("u", "cashier", {{"pinHash", "  "}}))["hasPin"], false);
}

TEST_F(StaffAccessTest, PinHashesAreSaltedAndBoundToTheAccount) {
  // The format is pbkdf2-sha256$<iterations>$<32-hex salt>$<64-hex digest>. a and b differ even
  // though both PINs trim to 1234, which shows the salt differs on each call.
  std::string a = HashPin("hr-payroll-system", "usr-admin", " 1234 ");
  std::string b = HashPin("hr-payroll-system", "usr-admin", "1234");
  EXPECT_TRUE(
      std::regex_match(a, std::regex(R"(pbkdf2-sha256\$1000\$[0-9a-f]{32}\$[0-9a-f]{64})")));
  EXPECT_NE(a, b);
  // A blank PIN gives an empty hash, which is how the configuration stores an account without a
  // PIN.
  EXPECT_EQ(HashPin("hr-payroll-system", "usr-admin", "   "), "");
  struct Case {
    const char* name;
    const char* slug;
    const char* id;
    const char* pin;
    bool matches;
  };
  // The hash is bound to the program slug and the trimmed account id as well as the PIN. None of
  // these current-form checks asks for an upgrade.
  const Case cases[] = {
      {"same pin", "hr-payroll-system", "usr-admin", "1234", true},
      {"id trimmed", "hr-payroll-system", " usr-admin ", "1234", true},
      {"wrong pin", "hr-payroll-system", "usr-admin", "1235", false},
      {"empty pin", "hr-payroll-system", "usr-admin", "", false},
      {"another account", "hr-payroll-system", "usr-2", "1234", false},
      {"another program", "pos-system", "usr-admin", "1234", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PinCheck check = VerifyPin(c.slug, c.id, c.pin, a);
    EXPECT_EQ(check.matches, c.matches);
    EXPECT_FALSE(check.needs_upgrade);
  }
}

TEST_F(StaffAccessTest, DefaultParametersAreSlowAndStoredInTheHash) {
  // 0 brings back the default of 600000 iterations. Verification reads the count from the stored
  // hash, so a later change of the setting does not break old hashes.
  SetPinHashIterationsForTesting(0);
  std::string hash = HashPin("hr-payroll-system", "usr-admin", "2468");
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$600000$", 0), 0u);
  EXPECT_TRUE(VerifyPin("hr-payroll-system", "usr-admin", "2468", hash).matches);
  // A hash made with other parameters still verifies: they are read from the stored text.
  SetPinHashIterationsForTesting(2000);
  EXPECT_TRUE(VerifyPin("hr-payroll-system", "usr-admin", "2468", hash).matches);
}

TEST_F(StaffAccessTest, AcceptsTheOlderUnsaltedFormAndAsksForAnUpgrade) {
  // The unsalted SHA-256 form still matches, but it sets needs_upgrade so the caller can rewrite
  // it.
  std::string legacy = Sha256Hex("QLVPIN-v1.0|hr-payroll-system|usr-admin|1234");
  PinCheck check = VerifyPin("hr-payroll-system", "usr-admin", "1234", legacy);
  EXPECT_TRUE(check.matches);
  EXPECT_TRUE(check.needs_upgrade);
  EXPECT_FALSE(VerifyPin("hr-payroll-system", "usr-admin", "9999", legacy).matches);
}

TEST_F(StaffAccessTest, MalformedStoredHashesNeverMatch) {
  std::string good = HashPin("s", "u", "1234");
  // "pbkdf2-sha256$" is 14 characters long, so find('$', 14) returns the separator after the
  // iteration count. The salt is the 32 characters after it, and the digest is everything after
  // the last '$'.
  std::string digest = good.substr(good.rfind('$') + 1);
  std::string salt = good.substr(good.find('$', 14) + 1, 32);
  // Empty text, plain text, a 64-character non-digest, iteration counts of zero, non-numeric or
  // too large, a short salt, a short digest and an unknown scheme must all fail to match.
  for (std::string stored :
       {std::string(""), std::string("plain-text"), std::string("ABCDEF") + std::string(58, '0'),
        "pbkdf2-sha256$0$" + salt + "$" + digest, "pbkdf2-sha256$x$" + salt + "$" + digest,
        "pbkdf2-sha256$99999999999$" + salt + "$" + digest, "pbkdf2-sha256$1000$zz$" + digest,
        "pbkdf2-sha256$1000$" + salt + "$abcd", "sha1$1000$" + salt + "$" + digest}) {
    SCOPED_TRACE(stored);
    EXPECT_FALSE(VerifyPin("s", "u", "1234", stored).matches);
  }
}

TEST_F(StaffAccessTest, SessionTokensAreRandomAndUnique) {
  std::set<std::string> seen;
  StaffSessions sessions;
  // 2000 tokens all fit the format and none repeats. Lookup is case-sensitive, and Remove reports
  // whether the token existed.
  for (int i = 0; i < 2000; ++i) {
    std::string token = sessions.Create("usr-admin");
    ASSERT_TRUE(std::regex_match(token, std::regex("QLVSESS-[0-9A-F]{24}"))) << token;
    EXPECT_TRUE(seen.insert(token).second);
  }
  EXPECT_EQ(sessions.size(), 2000u);
  std::string token = *seen.begin();
  EXPECT_EQ(sessions.UserOf(token), "usr-admin");
  EXPECT_EQ(sessions.UserOf(ToLowerAscii(token)), std::nullopt);
  EXPECT_TRUE(sessions.Remove(token));
  EXPECT_FALSE(sessions.Remove(token));
  EXPECT_EQ(sessions.UserOf(token), std::nullopt);
}

TEST_F(StaffAccessTest, FiveWrongPinsInARowPauseTheAccountForAMinute) {
  StaffSessions sessions;
  auto now = StaffSessions::Clock::now();
  // The clock reads the local now, so the test moves time by changing now.
  sessions.SetClockForTesting([&] { return now; });
  // Four failures do not lock, and a success starts the count again. The fifth failure in a row
  // locks; it was sent as "USR-2 ", so the account key is trimmed and case-folded.
  for (int i = 0; i < 4; ++i) sessions.RecordFailure("usr-2");
  EXPECT_FALSE(sessions.SignInLocked("usr-2"));
  sessions.RecordSuccess("usr-2");  // the run is broken: counting starts again
  for (int i = 0; i < 4; ++i) sessions.RecordFailure("usr-2");
  EXPECT_FALSE(sessions.SignInLocked("usr-2"));
  sessions.RecordFailure("USR-2 ");
  EXPECT_TRUE(sessions.SignInLocked("usr-2"));
  EXPECT_FALSE(sessions.SignInLocked("usr-admin"));
  // The pause lasts 60 seconds: still locked at 59 and free at 61.
  now += std::chrono::seconds(59);
  EXPECT_TRUE(sessions.SignInLocked("usr-2"));
  now += std::chrono::seconds(2);
  EXPECT_FALSE(sessions.SignInLocked("usr-2"));
  // After the pause ends, a single new failure does not lock again, so the count restarted from
  // zero.
  sessions.RecordFailure("usr-2");
  EXPECT_FALSE(sessions.SignInLocked("usr-2"));
}

}  // namespace
}  // namespace hrp
