// The outbound and support services inside the real engine: the status check at start-up
// (ticket resend first, then the update check) running beside requests, and the routes answering
// over HTTP once the engine has wired its suite areas.
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_http_server.h"
#include "suite/core/suite_server_fixture.h"
#include "suite/outbound/fake_notify_send.h"

namespace hrp {
namespace {

using testing::FakeNotifySend;
using testing::ScopedEnv;
using testing::ScriptedReply;

// This is the manifest path the update check requests from the vendor. Several tests script it and
// check it.
constexpr const char* kManifestPath = "/api/suite/hr-payroll-system/update-manifest";

// Runs the real engine against a fake vendor, with QUELVO_API_BASE pointed at the fake after the
// base SetUp.
class OutboundEngineTest : public SuiteServerTest {
 protected:
  void SetUp() override {
    SuiteServerTest::SetUp();
    vendor_env_ = std::make_unique<ScopedEnv>("QUELVO_API_BASE", vendor_.base_url());
  }
  // The base TearDown stops the engine first. No start-up check is then still calling the fake
  // vendor when its variable is restored and the fake is destroyed.
  void TearDown() override {
    SuiteServerTest::TearDown();  // the engine stops before the fake vendor goes away
    vendor_env_.reset();
  }
  // Fetches the information document from the running engine over HTTP.
  Json Info() { return Send("GET", "/api/quelvo/info").json; }

  testing::FakeHttpServer vendor_;
  std::unique_ptr<ScopedEnv> vendor_env_;
};

TEST_F(OutboundEngineTest, StartUpCheckResendsTicketsThenChecksUpdatesWhileRequestsGoOn) {
  // One unsynced ticket on disk gives the start-up check something to resend before it asks for
  // the manifest.
  testing::WriteFile(root_ + "data/quelvo_tickets.json",
                     R"([{"subject":"waiting","ticketRef":"TCK-LOCAL-101010","synced":false}])");
  vendor_.Reply("POST", "/api/suite/support-ticket", ScriptedReply::Json(R"({"ok":true})"));
  ScriptedReply manifest = ScriptedReply::Json(R"({"latest_version":"1.2.0"})");
  // Delaying the manifest reply by 1.5 s keeps the update status at "checking" long enough for the
  // next assertion. That assertion also shows the engine still answers while the check waits.
  manifest.delay = std::chrono::milliseconds(1500);
  vendor_.Reply("GET", kManifestPath, manifest);

  StartServer();
  ASSERT_TRUE(vendor_.WaitForRequests(2, std::chrono::seconds(15)));
  auto requests = vendor_.requests();
  // The order of requests shows the ticket resend runs before the update check.
  EXPECT_EQ(requests[0].path, "/api/suite/support-ticket");
  EXPECT_EQ(requests[1].path, kManifestPath);

  // The vendor has not answered the manifest yet, and the engine still answers requests.
  EXPECT_EQ(Info()["update"]["status"], "checking");
  // Once the manifest arrives the status settles at up_to_date. The resent ticket keeps its local
  // reference and is now marked synced.
  EXPECT_TRUE(WaitUntil([&] { return Info()["update"]["status"] == "up_to_date"; }));
  EXPECT_EQ(Info()["tickets"][0]["synced"], true);
  EXPECT_EQ(Info()["tickets"][0]["ticketRef"], "TCK-LOCAL-101010");
}

TEST_F(OutboundEngineTest, CheckUpdateRouteStartsAnotherCheck) {
  vendor_.Reply("GET", kManifestPath, ScriptedReply::Json(R"({"latest_version":"1.2.0"})"));
  StartServer();
  // Waiting for the start-up check's request first means the second request counted below can only
  // come from the route.
  ASSERT_TRUE(vendor_.WaitForRequests(1, std::chrono::seconds(15)));
  HttpResult res = Send("POST", "/api/quelvo/check-update");
  EXPECT_EQ(res.body,
            R"({"ok":true,"message":"Checking 127.0.0.1 for latest updates in background..."})");
  EXPECT_TRUE(vendor_.WaitForRequests(2, std::chrono::seconds(15)));
}

// A support ticket without an email or WhatsApp phone still answers 200, with ok false and the
// error text. An empty provider request gets 422, and the error report goes to the fake vendor and
// answers sent true.
TEST_F(OutboundEngineTest, NotifySupportAndErrorRoutesAnswerOverHttp) {
  FakeNotifySend notifier(base_);
  ScopedEnv path("PATH", notifier.path_value());
  vendor_.Reply("POST", "/api/suite/error-report", ScriptedReply::Json(R"({"ok":true})"));
  StartServer();

  HttpResult notify = Post("/api/quelvo/notify", Json{{"title", "Test"}, {"body", "Hello"}});
  EXPECT_EQ(notify.status, 200);
  EXPECT_EQ(notify.json["osDelivered"], true);
  EXPECT_EQ(Info()["notifications"][0]["title"], "Test");

  HttpResult ticket = Post("/api/quelvo/support-ticket", Json{{"name", "A"}, {"message", "Hi"}});
  EXPECT_EQ(ticket.status, 200);
  EXPECT_EQ(
      ticket.body,
      R"({"ok":false,"error":"Please include your email or WhatsApp phone so we can reply."})");

  HttpResult provider = Post("/api/quelvo/provider-request", Json::object());
  EXPECT_EQ(provider.status, 422);

  HttpResult report = Post("/api/quelvo/error-report", Json{{"section", "payroll"}});
  EXPECT_EQ(report.status, 200);
  EXPECT_EQ(report.json["sent"], true);
}

}  // namespace
}  // namespace hrp
