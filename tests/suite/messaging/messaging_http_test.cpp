// The messaging routes on a real engine server: reachable under /api/quelvo/, behind the staff
// access gate, and shown in the information document without any stored secret.
#include <gtest/gtest.h>

#include "fakes/fake_cups.h"
#include "platform/serial_port.h"
#include "suite/core/suite_server_fixture.h"

namespace hrp {
namespace {

// Tests the messaging routes on a real server started by SuiteServerTest. Each test posts to or
// fetches routes under /api/quelvo/ and checks the replies, often by reading the information
// document back from /api/quelvo/info. SetUp sets the serial device list to empty so a hardware
// scan finds no real ports; TearDown restores the normal list by passing nullopt.
class MessagingHttpTest : public SuiteServerTest {
 protected:
  void SetUp() override {
    SuiteServerTest::SetUp();
    platform::SetSerialDevicesForTesting(std::vector<std::string>{});
  }
  void TearDown() override {
    SuiteServerTest::TearDown();
    platform::SetSerialDevicesForTesting(std::nullopt);
  }
};

TEST_F(MessagingHttpTest, SavedSettingsShowInTheInformationDocumentAsMasksOnly) {
  StartServer();
  HttpResult saved = Post(
      "/api/quelvo/integrations",
      Json{{"paystackSecretKey", "sk_live_abcdef1234"},
           {"mspaceApiKey", "ms-secret"},
           {"syncPasskey", "team-pass"},
           {"emailProviderConfig", {{"apiKey", "re_123456789"}, {"fromEmail", "pay@shop.co.ke"}}},
           {"defaultPrinter", " Till "}});
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.json["message"], "Saved Paystack, MSpace Bulk SMS & Hardware preferences.");

  HttpResult info = Send("GET", "/api/quelvo/info");
  ASSERT_EQ(info.status, 200);
  // The check runs over the raw body, so a secret appearing anywhere in the document fails the
  // test.
  for (const char* secret : {"sk_live_abcdef1234", "ms-secret", "team-pass", "re_123456789"})
    EXPECT_EQ(info.body.find(secret), std::string::npos) << secret;
  const Json& view = info.json["integrations"];
  // sk_live_abcdef1234 is 18 characters long, just enough to show its first 5 and last 4.
  EXPECT_EQ(view["paystackSecretMask"], "sk_li...1234");
  EXPECT_EQ(view["mspaceApiKeyMask"], "********");  // its ends would be all of it
  EXPECT_EQ(view["syncPasskeyConfigured"], true);
  EXPECT_EQ(view["emailProviderConfig"]["apiKey"], "********");
  EXPECT_EQ(view["emailProviderConfig"]["fromEmail"], "pay@shop.co.ke");
  EXPECT_EQ(view["defaultPrinter"], "Till");
  // No SMS has been sent, so the log in the document is an empty array.
  EXPECT_EQ(info.json["smsLogs"], Json::array());
}

TEST_F(MessagingHttpTest, ScanAnswersBothMethodsAndIsKeptForTheInformationDocument) {
  testing::FakeCups cups;
  // The fake lpstat output names one default printer, so the scan reply lists Till first.
  cups.SetLpstat("system default destination: Till\nprinter Till is idle.\n");
  StartServer();
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    HttpResult scan = Send(method, "/api/quelvo/hardware/scan");
    EXPECT_EQ(scan.status, 200);
    EXPECT_EQ(scan.json["printers"][0]["name"], "Till");
    // Each scan's reply is kept, and the information document later returns it unchanged under
    // hardware.
    EXPECT_EQ(Send("GET", "/api/quelvo/info").json["hardware"], scan.json);
  }
}

TEST_F(MessagingHttpTest, SavingSettingsNeedsTheSettingsPermissionWhenStaffAccessIsOn) {
  // Turning staff access on makes the integrations route check the caller's permission.
  WriteStaffConfig();
  StartServer();
  std::string cashier = SignIn("usr-cash", "3333");
  HttpResult refused =
      Post("/api/quelvo/integrations?_qlv_tok=" + cashier, Json{{"defaultPrinter", "X"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json["error"], "This action is restricted by your administrator.");
  // A refused save writes nothing: the settings file does not exist afterwards.
  EXPECT_FALSE(std::filesystem::exists(root_ + "data/quelvo_integrations.json"));

  std::string owner = SignIn("usr-admin", "1111");
  EXPECT_EQ(
      Post("/api/quelvo/integrations?_qlv_tok=" + owner, Json{{"defaultPrinter", "X"}}).status,
      200);
}

}  // namespace
}  // namespace hrp
