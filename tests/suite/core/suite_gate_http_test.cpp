// The request gate and the suite dispatch against a real server: every API request passes the
// staff access gate first; suite paths are answered by the route table; the suite's own assets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/network.h"
#include "suite/core/gate_refusals.h"
#include "suite/core/suite_dispatch.h"
#include "suite/core/suite_server_fixture.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

using testing::kNoExport;
using testing::kReadOnly;
using testing::kRestricted;
using testing::kSignIn;

// Adds extra suite routes that answer 200 with their own path, so the gate's decision is visible
// for paths that have no real handler.
class SuiteGateTest : public SuiteServerTest {
 protected:
  // Stand-ins for rows of areas built later, so the gate's decisions show as 200 "suite".
  void AddStandInRoutes() {
    const std::pair<const char*, const char*> rows[] = {
        {"GET", "backup/status"},    {"GET", "backup/download"},   {"GET", "customers"},
        {"DELETE", "customers"},     {"POST", "hardware/scan"},    {"POST", "notify"},
        {"GET", "business-profile"}, {"POST", "business-profile"}, {"GET", "sync/export"},
        {"POST", "backup/config"},
    };
    for (const auto& [method, path] : rows) {
      // Replies {"ok":true,"suite":<path>}, which the passing cases check through the ok field.
      manager().AddRoute(method, path, [](TQuelvoManager&, const SuiteCall& call, SuiteReply& r) {
        SendSuiteJson(r, Json{{"ok", true}, {"suite", call.request.path}});
      });
    }
  }
};

struct GateCase {
  const char* method;
  const char* path;
  const char* account;  // "" for no token
  int status;
  const char* flag;     // "rbacRequired", "rbacDenied" or "" when the request passes
  const char* message;  // the refusal, or "" when it passes
};

TEST_F(SuiteGateTest, StaffAccessOnDecidesEachRequest) {
  WriteStaffConfig();
  StartServer();
  AddStandInRoutes();
  std::map<std::string, std::string> tokens;
  // Signs in every fixture account once and keeps its token under the account id.
  for (const StaffAccount& account : kStaff) tokens[account.id] = SignIn(account.id, account.pin);

  // With no session only info, ping, the staff config view and OPTIONS pass. The viewer may still
  // scan hardware, notify and preview payslips, but exports are refused.
  const GateCase cases[] = {
      // No session: only the public paths answer; the payroll snapshot is not public.
      {"GET", "/api/state", "", 401, "rbacRequired", kSignIn},
      {"GET", "/api/quelvo/customers", "", 401, "rbacRequired", kSignIn},
      {"POST", "/api/employee", "", 401, "rbacRequired", kSignIn},
      {"GET", "/api/quelvo/backup/status", "", 401, "rbacRequired", kSignIn},
      {"GET", "/api/quelvo/info", "", 200, "", ""},
      {"GET", "/api/quelvo/sync/ping", "", 200, "", ""},
      {"GET", "/api/quelvo/rbac/config", "", 200, "", ""},
      {"OPTIONS", "/api/employee", "", 200, "", ""},
      // Cashier: may create, not edit.
      {"POST", "/api/employee", "usr-cash", 200, "", ""},
      {"GET", "/api/state", "usr-cash", 200, "", ""},
      {"GET", "/api/quelvo/backup/status", "usr-cash", 200, "", ""},
      // Viewer: read-only, but the checking actions are exempt.
      {"POST", "/api/employee", "usr-view", 403, "rbacDenied", kReadOnly},
      {"PUT", "/api/employee", "usr-view", 403, "rbacDenied", kReadOnly},
      {"POST", "/api/quelvo/hardware/scan", "usr-view", 200, "", ""},
      {"POST", "/api/quelvo/notify", "usr-view", 200, "", ""},
      {"POST", "/api/payslip-preview", "usr-view", 200, "", ""},
      {"POST", "/api/export-reports", "usr-view", 403, "rbacDenied", kNoExport},
      {"GET", "/api/quelvo/sync/export", "usr-view", 403, "rbacDenied", kNoExport},
      // Accountant: exports, but no settings.
      {"GET", "/api/quelvo/backup/download", "usr-acc", 200, "", ""},
      {"POST", "/api/export-reports", "usr-acc", 200, "", ""},
      {"POST", "/api/settings", "usr-acc", 403, "rbacDenied", kRestricted},
      {"POST", "/api/quelvo/backup/config", "usr-acc", 403, "rbacDenied", kRestricted},
      // Manager: no delete, no settings.
      {"DELETE", "/api/quelvo/customers", "usr-mgr", 403, "rbacDenied", kRestricted},
      {"POST", "/api/quelvo/business-profile", "usr-mgr", 403, "rbacDenied", kRestricted},
      {"GET", "/api/quelvo/business-profile", "usr-mgr", 200, "", ""},
      {"POST", "/api/preset", "usr-mgr", 403, "rbacDenied", kRestricted},
      // Owner: everything.
      {"DELETE", "/api/quelvo/customers", "usr-admin", 200, "", ""},
      {"POST", "/api/settings", "usr-admin", 200, "", ""},
      {"POST", "/api/quelvo/business-profile", "usr-admin", 200, "", ""},
  };
  // The token goes in the query string. payroll_calls_ counts calls into the payroll side, so an
  // unchanged count proves a refused request ran nothing.
  for (const GateCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " as " + c.account);
    std::string target = c.path;
    if (*c.account) target += "?_qlv_tok=" + tokens[c.account];
    int before = payroll_calls_;
    HttpResult res = Send(c.method, target, "{}");
    EXPECT_EQ(res.status, c.status) << res.body;
    if (*c.flag) {
      Json expected = Json::object();
      expected["ok"] = false;
      expected[c.flag] = true;
      expected["error"] = c.message;
      EXPECT_EQ(res.body, expected.dump());
      EXPECT_EQ(payroll_calls_, before);  // nothing of a refused request runs
    } else {
      // A passing request answers with ok true, whether the reply comes from the payroll side or
      // from an extra route.
      EXPECT_EQ(res.json.value("ok", false), true) << res.body;
    }
  }
}

TEST_F(SuiteGateTest, WithStaffAccessOffEveryRouteWorksWithoutAToken) {
  StartServer();
  AddStandInRoutes();
  // With staff access off, settings, deletes, exports and downloads all pass without any token.
  const std::pair<const char*, const char*> requests[] = {
      {"GET", "/api/state"},
      {"POST", "/api/employee"},
      {"POST", "/api/settings"},
      {"DELETE", "/api/quelvo/customers"},
      {"GET", "/api/quelvo/backup/download"},
      {"POST", "/api/export-reports"},
      {"GET", "/api/quelvo/backup/status"},
  };
  for (const auto& [method, path] : requests) {
    SCOPED_TRACE(std::string(method) + " " + path);
    HttpResult res = Send(method, path, "{}");
    EXPECT_EQ(res.status, 200) << res.body;
  }
}

TEST_F(SuiteGateTest, TokenMayComeInTheBodyButIsUsedExactlyAsSent) {
  WriteStaffConfig();
  StartServer();
  std::string token = SignIn("usr-cash", "3333");
  // A body token with surrounding spaces still works, and the query key matches in any case. With
  // a query token, a body that is not JSON does not matter.
  EXPECT_EQ(Post("/api/employee", Json{{"_qlvToken", "  " + token + " "}}).status, 200);
  EXPECT_EQ(Send("POST", "/api/employee?_QLV_TOK=" + token, "not json").status, 200);
  // The query wins over the body; a body that does not parse is simply no token.
  EXPECT_EQ(Send("POST", "/api/employee", "{\"_qlvToken\":").status, 401);
  // A wrong query token with a good body token gives 401. A number instead of a string, or a token
  // with an encoded "%2D", is not accepted.
  EXPECT_EQ(Post("/api/employee?_qlv_tok=wrong", Json{{"_qlvToken", token}}).status, 401);
  EXPECT_EQ(Post("/api/employee", Json{{"_qlvToken", 42}}).status, 401);
  std::string encoded = token;
  encoded.replace(encoded.find('-'), 1, "%2D");
  EXPECT_EQ(Send("POST", "/api/employee?_qlv_tok=" + encoded, "{}").status, 401);
}

TEST_F(SuiteGateTest, UnknownSuitePathsNeverReachThePayrollRoutes) {
  StartServer();
  // These cover an unknown path, check-update sent with GET (the route answers POST), an empty
  // suite path and upper-case forms of real paths. Each gets the 404 JSON and never calls the
  // payroll side.
  for (const auto& [method, path] :
       {std::pair<std::string, std::string>{"POST", "/api/quelvo/no-such-thing"},
        {"GET", "/api/quelvo/check-update"},
        {"GET", "/api/quelvo/"},
        {"POST", "/api/quelvo/Info"},
        {"GET", "/api/quelvo/Customers"}}) {
    SCOPED_TRACE(method + " " + path);
    HttpResult res = Send(method, path, "{}");
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, R"({"ok":false,"error":"Requested action is not available."})");
    EXPECT_EQ(res.content_type, "application/json; charset=utf-8");
  }
  EXPECT_EQ(payroll_calls_, 0);
  EXPECT_EQ(Send("GET", "/api/state").status, 200);
  EXPECT_EQ(payroll_calls_, 1);
}

TEST_F(SuiteGateTest, ServesTheBuiltInIconUntilTheInstallationHasOne) {
  StartServer();
  // The built-in SVG answers /favicon.ico until ui/app-icon.png exists. /app-icon.png gives an
  // empty 404 until then.
  HttpResult icon = Send("GET", "/favicon.ico");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.content_type, "image/svg+xml");
  EXPECT_EQ(icon.body, kBuiltInIconSvg);
  EXPECT_NE(icon.body.find("viewBox=\"0 0 64 64\""), std::string::npos);
  EXPECT_NE(icon.body.find("fill=\"#047857\""), std::string::npos);
  HttpResult png = Send("GET", "/app-icon.png");
  EXPECT_EQ(png.status, 404);
  EXPECT_EQ(png.content_type, "text/plain");
  EXPECT_EQ(png.body, "");

  // The byte string holds NULs, so the length constructor keeps all 10 bytes.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\0", 10);
  testing::WriteFile(root_ + "ui/app-icon.png", bytes);
  for (const char* path : {"/favicon.ico", "/app-icon.png"}) {
    SCOPED_TRACE(path);
    HttpResult res = Send("GET", path);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "image/png");
    EXPECT_EQ(res.body, bytes);
  }
  // Assets answer GET only; anything else goes on to the payroll side.
  EXPECT_EQ(Send("POST", "/favicon.ico").body, R"({"ok":true,"payroll":true})");
}

TEST_F(SuiteGateTest, SharedAssetsComeFromTheInstallationThenTheCommonFolder) {
  StartServer();
  struct Case {
    const char* path;
    const char* file;
    const char* content_type;
    const char* missing;
  };
  // A missing asset still answers 200 with a comment in CSS or JS form. A copy in common/ is
  // served next, and the installation's ui/ copy wins over both.
  const Case cases[] = {
      {"/quelvo-mobile-first.css", "quelvo-mobile-first.css", "text/css; charset=utf-8",
       "/* quelvo-mobile-first.css not found */"},
      {"/quelvo-shell.js", "quelvo-shell.js", "application/javascript; charset=utf-8",
       "/* quelvo-shell not found */"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpResult res = Send("GET", c.path);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, c.content_type);
    EXPECT_EQ(res.body, c.missing);
    testing::WriteFile(base_ / ("common/" + std::string(c.file)), "shared copy");
    EXPECT_EQ(Send("GET", c.path).body, "shared copy");
    testing::WriteFile(root_ + "ui/" + c.file, "own copy");
    EXPECT_EQ(Send("GET", c.path).body, "own copy");
  }
}

TEST_F(SuiteGateTest, PingAndLanUrlFollowThePortActuallyBound) {
  int preferred = testing::FreePort();
  // A listening socket occupies the preferred port, so the server has to bind a higher one. ping,
  // info and lanPhoneURL must all report the port that was actually bound.
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(preferred));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  StartServer(preferred);
  int bound = server_->port();
  EXPECT_GT(bound, preferred);
  std::string lan_url = "http://" + platform::LanAddress() + ":" + std::to_string(bound) + "/";

  HttpResult ping = Send("GET", "/api/quelvo/sync/ping");
  ASSERT_EQ(ping.status, 200);
  Json expected = Json::object();
  expected["ok"] = true;
  expected["appSlug"] = "hr-payroll-system";
  expected["appName"] = "HR & Payroll Management System";
  expected["version"] = "1.2.0";
  expected["machineId"] = TQuelvoManager::ComputeMachineId(root_);
  expected["port"] = bound;
  expected["lanPhoneURL"] = lan_url;
  EXPECT_EQ(ping.body, expected.dump());
  HttpResult info = Send("GET", "/api/quelvo/info");
  EXPECT_EQ(info.json["lanPhoneURL"], lan_url);
  EXPECT_EQ(info.json["productPageURL"], "https://api.quelvo.com/apps/hr-payroll-system");
  close(blocker);
}

TEST_F(SuiteGateTest, CheckUpdateRunsTheStatusCheckInTheBackground) {
  // The API base is set with spaces and a trailing slash, and the reply names only its host. The
  // counter replaces the status-check steps, and the reply comes before the check has run.
  setenv("QUELVO_API_BASE", " http://127.0.0.1:9/ ", 1);
  StartServer();
  std::atomic<int> checks{0};
  manager().SetStatusCheckSteps([&](TQuelvoManager&) { ++checks; });
  HttpResult res = Send("POST", "/api/quelvo/check-update");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body,
            R"({"ok":true,"message":"Checking 127.0.0.1 for latest updates in background..."})");
  EXPECT_TRUE(WaitUntil([&] { return checks >= 1; }));
  unsetenv("QUELVO_API_BASE");
}

TEST_F(SuiteGateTest, RestartHandsOverTheStagedUpdateThenAsksForShutdown) {
  StartServer();
  // The staged script writes a marker file. Restart runs it and asks for shutdown once, and a
  // second restart without a staged update still asks for shutdown.
  std::string marker = base_ / "applied";
  std::string script = root_ + "updates/apply_update.sh";
  testing::WriteFile(script, "echo applied > '" + marker + "'\n");
  {
    std::lock_guard<std::recursive_mutex> guard(manager().lock());
    manager().update_state().staged_update_path = script;
    manager().update_state().status = "ready_to_restart";
  }
  HttpResult res = Send("POST", "/api/quelvo/restart-update");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"ok":true,"restarting":true})");
  EXPECT_TRUE(WaitUntil([&] { return shutdown_requests_ == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return testing::ReadFile(marker) == "applied\n"; }));
  // Without a staged update the process still ends.
  EXPECT_EQ(Send("POST", "/api/quelvo/restart-update").status, 200);
  EXPECT_TRUE(WaitUntil([&] { return shutdown_requests_ == 2; }));
}

TEST_F(SuiteGateTest, OpenUrlRefusesUnsafeUrlsAndOpensTheRest) {
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string bin = base_ / "bin";
  // A fake xdg-open placed first on PATH writes its first argument to a file, so the test sees
  // exactly what was opened.
  testing::WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > '" + (base_ / "opened") + "'\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  setenv("PATH", bin.c_str(), 1);
  StartServer();
  // Refused: a non-web scheme, a URL with $( ), an empty URL and a URL with a quote. A non-string
  // url is refused as well, and an accepted URL is trimmed before it is opened.
  for (const char* url : {"ftp://example.com", "https://example.com/$(id)", "", "https://a/'"}) {
    SCOPED_TRACE(url);
    HttpResult res = Post("/api/quelvo/open-url", Json{{"url", url}});
    EXPECT_EQ(res.status, 422);
    EXPECT_EQ(res.body,
              R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})");
  }
  EXPECT_EQ(Post("/api/quelvo/open-url", Json{{"url", 5}}).status, 422);
  HttpResult ok = Post("/api/quelvo/open-url", Json{{"url", " https://example.com/x?a=1 "}});
  EXPECT_EQ(ok.body, R"({"ok":true,"opened":true})");
  EXPECT_TRUE(WaitUntil(
      [&] { return testing::ReadFile(base_ / "opened") == "https://example.com/x?a=1\n"; }));
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(SuiteGateTest, AFailingSuiteRouteLeavesNoLockHeldAndTheEngineRunning) {
  StartServer();
  // The handler throws while holding the manager lock, and lock_guard releases the lock during
  // unwinding. The reply is a generic 500 that leaves out the exception text.
  manager().AddRoute("POST", "test/fail", [](TQuelvoManager& m, const SuiteCall&, SuiteReply&) {
    std::lock_guard<std::recursive_mutex> guard(m.lock());
    throw std::runtime_error("disk on fire");
  });
  HttpResult res = Send("POST", "/api/quelvo/test/fail", "{}");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body,
            R"({"ok":false,"error":"The request could not be completed. Please try again."})");
  // Another connection thread takes the manager lock: it must be free.
  HttpResult after = Send("GET", "/api/quelvo/rbac/config");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(Send("GET", "/api/quelvo/info").status, 200);
}

}  // namespace
}  // namespace hrp
