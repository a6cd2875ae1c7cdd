// Team sync with a scripted payroll side and a fake vendor service: which actions are replayed
// and how, the export and import replies, the cloud exchange with its refusals, and the
// automatic sync step of the status check.
#include "suite/records/team_sync.h"

#include <gtest/gtest.h>

#include <mutex>

#include "fakes/fake_http_server.h"
#include "suite/messaging/integration_settings.h"
#include "suite/records/customers.h"
#include "suite/records/records_fixture.h"

namespace hrp {
namespace {

using testing::CallResult;
using testing::FakeHttpServer;
using testing::RecordsEnv;
using testing::ScriptedReply;

// One call made to the scripted payroll side. The defaulted equality lets a whole replay be
// compared in one EXPECT.
struct Dispatched {
  std::string method, path, body;
  bool operator==(const Dispatched&) const = default;
};

// Scripts the payroll host so each successful payroll dispatch bumps a state version. State reads
// after a replay therefore show how many payroll actions took effect.
class TeamSyncTest : public testing::RecordsFixture {
 protected:
  // The vendor address and host callbacks must be set before the base SetUp, because that is where
  // the services are registered with `host_`.
  void SetUp() override {
    vendor_env_ = std::make_unique<RecordsEnv>("QUELVO_API_BASE", vendor_.base_url());
    // An empty string stands for state that cannot be read. Otherwise the state is `{"version":
    // n}`, with n starting at 1.
    host_.build_state = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!state_readable_) return std::string();
      return Json{{"version", state_version_}}.dump();
    };
    // Only the path `/api/refused` is answered with 400, and it leaves the version unchanged.
    // Every other dispatch returns 200 and increments it, so a state of version 3 means two
    // accepted actions.
    host_.dispatch_payroll = [this](const std::string& method, const std::string& path,
                                    const std::string& body, std::string& reply) {
      std::lock_guard<std::mutex> lock(mutex_);
      dispatched_.push_back({method, path, body});
      const int status = path == "/api/refused" ? 400 : 200;
      if (status == 200) ++state_version_;
      reply = status == 200 ? R"({"ok":true})" : R"({"ok":false,"error":"No."})";
      return status;
    };
    RecordsFixture::SetUp();
  }
  // Teardown runs in the reverse order of SetUp: the manager is destroyed before the vendor
  // address variable is restored.
  void TearDown() override {
    RecordsFixture::TearDown();
    vendor_env_.reset();
  }
  // Saves the sync codes and the automatic-sync switch through the integration settings, as the
  // settings screen would. The ASSERT only ends this helper, not the calling test.
  void SaveCodes(const std::string& code, const std::string& passkey, bool automatic) {
    Json settings = DefaultIntegrations();
    settings["syncRoomCode"] = code;
    settings["syncPasskey"] = passkey;
    settings["cloudSyncEnabled"] = automatic;
    ASSERT_TRUE(SaveIntegrations(manager(), settings));
  }
  // Collects only the cloud-sync push bodies, ignoring any other vendor traffic.
  std::vector<Json> Pushes() {
    std::vector<Json> bodies;
    for (const auto& request : vendor_.requests())
      if (request.path == "/api/suite/hr-payroll-system/cloud-sync/push")
        bodies.push_back(Json::parse(request.body));
    return bodies;
  }

  FakeHttpServer vendor_;
  std::unique_ptr<RecordsEnv> vendor_env_;
  std::mutex mutex_;
  bool state_readable_ = true;          // guarded by mutex_
  int state_version_ = 1;               // guarded by mutex_
  std::vector<Dispatched> dispatched_;  // guarded by mutex_
};

// None of the first five entries is dispatched or counted. The remaining three show the
// normalisation rules: the path is trimmed and the query dropped; the method is trimmed,
// uppercased, and defaults to POST; a string body passes through raw; any other non-object body
// becomes "{}".
TEST_F(TeamSyncTest, ImportReplaysOnlyWellFormedApiActions) {
  Json actions = Json::parse(R"([
    5,
    {"path": "/api/quelvo/sync/import", "body": {"actions": []}},
    {"path": "/api/quelvo/sync/cloud-now"},
    {"path": "/index.html"},
    {"path": "   "},
    {"path": " /api/employee ", "body": {"fullName": "Achieng", "basicSalaryKES": 5}},
    {"method": " put ", "path": "/api/thing?x=1", "body": "raw text"},
    {"method": "GET", "path": "/api/refused", "body": 12}
  ])");
  CallResult result = Call("POST", "sync/import", Json{{"actions", actions}});
  ASSERT_EQ(result.status, 200);
  EXPECT_EQ(dispatched_, (std::vector<Dispatched>{{"POST", "/api/employee",
                                                   R"({"fullName":"Achieng","basicSalaryKES":5})"},
                                                  {"PUT", "/api/thing", "raw text"},
                                                  {"GET", "/api/refused", "{}"}}));
  // The refused action changed nothing and is not counted; the state is read after the replay.
  EXPECT_EQ(result.json, (Json{{"ok", true}, {"appliedCount", 2}, {"state", {{"version", 3}}}}));
  // No vendor request was made, so the `cloud-now` action did not run a cloud sync.
  EXPECT_EQ(vendor_.request_count(), 0u);
}

// Actions under `/api/quelvo/` run through the suite's own routes, never the payroll side. The
// nameless customer is refused and not counted.
TEST_F(TeamSyncTest, SuiteActionsReplayThroughTheSuite) {
  CallResult result =
      Call("POST", "sync/import",
           Json{{"actions", Json::array({Json{{"path", "/api/quelvo/customers"},
                                              {"body", Json{{"name", "Phone Customer"}}}},
                                         Json{{"path", "/api/quelvo/customers"},
                                              {"body", Json{{"phone", "no name"}}}}})}});
  EXPECT_EQ(result.json["appliedCount"], 1);
  Json stored = LoadCustomers(manager());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["name"], "Phone Customer");
  EXPECT_TRUE(dispatched_.empty());
}

// `exportedAt` is 19 characters long, the full date and time with seconds. When `build_state`
// returns an empty string, both export and import leave out the state member instead of sending an
// empty one.
TEST_F(TeamSyncTest, ExportCarriesIdentityAndStateWhenReadable) {
  CallResult result = Call("GET", "sync/export", Json());
  EXPECT_EQ(result.json["ok"], true);
  EXPECT_EQ(result.json["appSlug"], "hr-payroll-system");
  EXPECT_EQ(result.json["appName"], "HR & Payroll Management System");
  EXPECT_EQ(result.json["version"], "1.2.0");
  EXPECT_EQ(result.json["machineId"], manager().machine_id());
  EXPECT_EQ(result.json["exportedAt"].get<std::string>().size(), 19u);
  EXPECT_EQ(result.json["state"], (Json{{"version", 1}}));
  state_readable_ = false;
  EXPECT_FALSE(Call("GET", "sync/export", Json()).json.contains("state"));
  EXPECT_FALSE(Call("POST", "sync/import", Json::object()).json.contains("state"));
}

// Codes are trimmed before the four-character check, so " abc " counts as three characters. An
// unreadable state is refused with 500 before any vendor contact.
TEST_F(TeamSyncTest, CloudNowRefusesShortCodesAndUnreadableState) {
  struct Case {
    const char* name;
    Json body;
    int status;
    const char* error;
  };
  const std::string codes_error =
      "Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.";
  const Case cases[] = {
      {"short code", Json{{"syncRoomCode", " abc "}, {"syncPasskey", "long-password"}}, 422,
       codes_error.c_str()},
      {"short password", Json{{"syncRoomCode", "ROOM1"}, {"syncPasskey", "123"}}, 422,
       codes_error.c_str()},
      {"nothing saved", Json::object(), 422, codes_error.c_str()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CallResult result = Call("POST", "sync/cloud-now", row.body);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.json, (Json{{"ok", false}, {"error", row.error}}));
  }
  state_readable_ = false;
  CallResult no_state =
      Call("POST", "sync/cloud-now", Json{{"syncRoomCode", "ROOM"}, {"syncPasskey", "PASS"}});
  EXPECT_EQ(no_state.status, 500);
  EXPECT_EQ(no_state.json["error"], "Could not read local application state for cloud sync.");
  EXPECT_EQ(vendor_.request_count(), 0u);
}

// The room code is trimmed and uppercased. The password is trimmed but keeps its case. A
// successful sync saves both codes, a 19-character `lastCloudSyncAt`, and replies with an
// 8-character `syncedAt`.
TEST_F(TeamSyncTest, CloudNowPushesUpperCaseCodeAndSavesIt) {
  vendor_.Reply("POST", "/api/suite/hr-payroll-system/cloud-sync/push",
                ScriptedReply::Json(R"({"ok":true,"queued_actions":[]})"));
  CallResult result = Call("POST", "sync/cloud-now",
                           Json{{"syncRoomCode", " room-7 "}, {"syncPasskey", " s3cret "}});
  ASSERT_EQ(result.status, 200) << result.json.dump();
  EXPECT_EQ(result.json["roomCode"], "ROOM-7");
  EXPECT_EQ(result.json["appliedMobileActions"], 0);
  EXPECT_EQ(result.json["syncedAt"].get<std::string>().size(), 8u);
  EXPECT_EQ(result.json["message"], "Cloud Sync completed (0 mobile action(s) merged).");

  std::vector<Json> pushes = Pushes();
  // Only a non-empty queue of mobile actions triggers the follow-up push.
  ASSERT_EQ(pushes.size(), 1u);  // empty queue: no second push
  Json expected = Json::object();
  expected["room_code"] = "ROOM-7";
  expected["passkey"] = "s3cret";
  expected["machine_id"] = manager().machine_id();
  expected["consume_queue"] = true;
  expected["state"] = Json{{"version", 1}};
  EXPECT_EQ(pushes[0], expected);
  EXPECT_EQ(vendor_.last_request().Header("Content-Type"), "application/json");

  Json settings = LoadIntegrations(manager());
  EXPECT_EQ(settings["syncRoomCode"], "ROOM-7");
  EXPECT_EQ(settings["syncPasskey"], "s3cret");
  EXPECT_EQ(settings["lastCloudSyncAt"].get<std::string>().size(), 19u);

  // The saved codes serve an empty request.
  vendor_.ClearRequests();
  EXPECT_EQ(Call("POST", "sync/cloud-now", Json::object()).status, 200);
  ASSERT_EQ(Pushes().size(), 1u);
  EXPECT_EQ(Pushes()[0]["room_code"], "ROOM-7");
  EXPECT_EQ(Pushes()[0]["passkey"], "s3cret");
}

// The first push returns three queued actions. Only the employee action counts: the refused one is
// dispatched but not counted, and the nested import is not dispatched at all. The second push
// sends the fresh state, version 2, with `consume_queue` false; its 500 reply does not change the
// 200 answer.
TEST_F(TeamSyncTest, QueuedActionsAreMergedAndTheFreshStatePushed) {
  vendor_.ReplyOnce("POST", "/api/suite/hr-payroll-system/cloud-sync/push",
                    ScriptedReply::Json(R"({"ok":true,"queued_actions":[
                        {"path":"/api/employee","body":{"fullName":"A"}},
                        {"path":"/api/refused"},
                        {"path":"/api/quelvo/sync/import"}]})"));
  vendor_.Reply("POST", "/api/suite/hr-payroll-system/cloud-sync/push",
                ScriptedReply::Json(R"({"ok":false,"error":"ignored"})", 500));
  SaveCodes("ROOM", "PASS", false);
  CallResult result = Call("POST", "sync/cloud-now", Json::object());
  ASSERT_EQ(result.status, 200);
  EXPECT_EQ(result.json["appliedMobileActions"], 1);
  EXPECT_EQ(result.json["message"], "Cloud Sync completed (1 mobile action(s) merged).");
  std::vector<Json> pushes = Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1]["consume_queue"], false);
  EXPECT_EQ(pushes[1]["state"], (Json{{"version", 2}}));
  EXPECT_EQ(dispatched_.size(), 2u);
}

// The vendor's own error text reaches the caller. An ok-false reply keeps a non-2xx status as
// given and maps 200 to 422. A body that is not an object becomes 502 with a generic message.
TEST_F(TeamSyncTest, VendorRefusalsAndFailuresReachTheCaller) {
  SaveCodes("ROOM", "PASS", false);
  const std::string push = "/api/suite/hr-payroll-system/cloud-sync/push";
  struct Case {
    const char* name;
    ScriptedReply vendor;
    int status;
    Json body;
  };
  const Case cases[] = {
      {"ok false with 200", ScriptedReply::Json(R"({"ok":false,"error":"Wrong password."})"), 422,
       Json{{"ok", false}, {"error", "Wrong password."}}},
      {"ok false with 403", ScriptedReply::Json(R"({"ok":false,"error":"Unknown room."})", 403),
       403, Json{{"ok", false}, {"error", "Unknown room."}}},
      {"not an object", ScriptedReply::Text("<html>busy</html>", 200), 502,
       Json{{"ok", false},
            {"error", "Could not complete Cloud Sync right now. Please try again."}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    vendor_.Reply("POST", push, row.vendor);
    CallResult result = Call("POST", "sync/cloud-now", Json::object());
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.json, row.body);
  }
  // A failed sync leaves `lastCloudSyncAt` unset.
  EXPECT_EQ(TextMember(LoadIntegrations(manager()), "lastCloudSyncAt"), "");

  // The old override is destroyed first so it restores the original value before the new one is
  // set. Otherwise the new override would record the vendor address as its old value, and the old
  // override's destructor would then overwrite the new setting.
  vendor_env_.reset();
  vendor_env_ = std::make_unique<RecordsEnv>(
      "QUELVO_API_BASE", "http://127.0.0.1:" + std::to_string(testing::FreePort()));
  CallResult offline = Call("POST", "sync/cloud-now", Json::object());
  EXPECT_EQ(offline.status, 502);
  EXPECT_EQ(offline.json["error"],
            "Could not connect to Quelvo Cloud Sync. Please check your internet connection.");
}

// The status check pushes only when automatic sync is on and both saved codes have at least four
// characters; the three-character code "ROO" is skipped.
TEST_F(TeamSyncTest, StatusCheckSyncsOnlyWhenSwitchedOnWithCodes) {
  vendor_.Reply("POST", "/api/suite/hr-payroll-system/cloud-sync/push",
                ScriptedReply::Json(R"({"ok":true})"));
  struct Case {
    const char* name;
    const char* code;
    const char* passkey;
    bool enabled;
    size_t pushes;
  };
  const Case cases[] = {
      {"switched off", "ROOM", "PASS", false, 0},
      {"short saved code", "ROO", "PASS", true, 0},
      {"switched on", "ROOM", "PASS", true, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    vendor_.ClearRequests();
    SaveCodes(row.code, row.passkey, row.enabled);
    manager().RunStatusCheck();
    EXPECT_EQ(Pushes().size(), row.pushes);
  }
  // Only the switched-on row synced, and it set the 19-character timestamp.
  EXPECT_EQ(TextMember(LoadIntegrations(manager()), "lastCloudSyncAt").size(), 19u);
}

}  // namespace
}  // namespace hrp
