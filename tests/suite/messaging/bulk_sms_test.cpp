// Bulk SMS: the MSpace gateway's three request modes, how its reply is read and logged, the
// request overrides, and the route's choice of channel.
#include "suite/messaging/bulk_sms.h"

#include <gtest/gtest.h>

#include <regex>

#include "fakes/fake_http_server.h"
#include "messaging_fixture.h"

namespace hrp {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedReply;

// The gateway path that the fake answers on and that every recorded request below is checked
// against.
constexpr const char* kPath = "/smsapi/v2/sendtext";

class MspaceSmsTest : public MessagingTest {
 protected:
  void SetUp() override {
    MessagingTest::SetUp();
    // Even with the trailing slash added here, the recorded paths equal kPath exactly, so the
    // sender does not leave an empty last piece from the configured URL.
    setenv("QUELVO_MSPACE_URL", (fake_.url(kPath) + "/").c_str(), 1);
    // The saved credentials every test starts from; request bodies can override them, as
    // RequestOverridesBeatSavedSettings shows.
    SaveSettings(
        {{"mspaceApiKey", "ms-key-1"}, {"mspaceUsername", "shopke"}, {"mspaceSenderId", "SHOP"}});
    // Default reply for any method: one recipient accepted, so a plain send counts 1/1.
    fake_.Reply("*", kPath, ScriptedReply::Json(R"({"message":[{"status":111}]})"));
  }
  void TearDown() override {
    unsetenv("QUELVO_MSPACE_URL");
    MessagingTest::TearDown();
  }
  RouteResult Sms(const Json& body) { return Call(SmsSendRoute, body); }
  Json Log() { return LoadSmsLog(manager()); }

  FakeHttpServer fake_;
};

TEST_F(MspaceSmsTest, JsonModeIsTheDefault) {
  // The outer spaces of the recipient list are trimmed but the comma list is passed through whole,
  // and the body keys come out in the order username, senderId, recipient, message with the
  // message's quotes JSON-escaped.
  RouteResult result = Sms({{"recipient", " 0712345678,0722000111 "}, {"message", "Pay \"day\""}});
  EXPECT_EQ(result.status, 200);
  testing::RecordedRequest got = fake_.last_request();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, kPath);
  // The key travels in a lowercase "apikey" header in the POST modes.
  EXPECT_EQ(got.Header("apikey"), "ms-key-1");
  EXPECT_EQ(got.Header("Content-Type"), "application/json");
  EXPECT_EQ(got.Header("Accept"), "application/json");
  EXPECT_EQ(got.body,
            R"({"username":"shopke","senderId":"SHOP","recipient":"0712345678,0722000111",)"
            R"("message":"Pay \"day\""})");
}

TEST_F(MspaceSmsTest, XmlModeEscapesEveryValue) {
  // The saved method is trimmed before it is matched, so "POST_XML " selects the XML body.
  SaveSettings({{"mspaceMethod", "POST_XML "}});
  Sms({{"recipient", "0712345678"}, {"message", "Tom's <pay> & \"bonus\""}});
  testing::RecordedRequest got = fake_.last_request();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, kPath);
  EXPECT_EQ(got.Header("apikey"), "ms-key-1");
  EXPECT_EQ(got.Header("Content-Type"), "application/xml");
  EXPECT_EQ(got.Header("Accept"), "application/xml");
  // All four values are XML-escaped, the apostrophe included.
  EXPECT_EQ(got.body,
            "<sms><username>shopke</username><senderId>SHOP</senderId><recipient>0712345678"
            "</recipient><message>Tom&apos;s &lt;pay&gt; &amp; &quot;bonus&quot;</message></sms>");
}

TEST_F(MspaceSmsTest, GetModePutsEverythingInThePath) {
  // The method and key may come from the request itself, and the method match ignores case, so
  // "get" selects the path mode.
  Sms({{"recipient", "0712345678,+254722000111"},
       {"message", "Hi there/now"},
       {"mspaceMethod", "get"},
       {"mspaceApiKey", "k+1/x"}});
  testing::RecordedRequest got = fake_.last_request();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.body, "");
  // In the path mode the key moves into the path, so there is neither an apikey header nor a body.
  EXPECT_FALSE(got.HasHeader("apikey"));
  EXPECT_EQ(got.Header("Accept"), "application/json");
  // The fake shows the path decoded; the slashes inside values arrived encoded, or the path would
  // have more pieces.
  EXPECT_EQ(got.path, std::string(kPath) +
                          "/apikey=k+1/x/username=shopke/senderId=SHOP/recipient=0712345678,"
                          "+254722000111/message=Hi there/now");
}

TEST_F(MspaceSmsTest, ATypedPathInTheRecipientCannotMoveTheRequest) {
  // The recipient holds "..", '?' and '#'; because each value is percent-encoded into its own path
  // piece, the server still sees the gateway path and no query.
  Sms({{"recipient", "0712/../../admin?x=1#y"}, {"message", "Hi"}, {"mspaceMethod", "GET"}});
  testing::RecordedRequest got = fake_.last_request();
  EXPECT_EQ(got.path, std::string(kPath) +
                          "/apikey=ms-key-1/username=shopke/senderId=SHOP/recipient=0712/../../"
                          "admin?x=1#y/message=Hi");
  EXPECT_EQ(got.query, "");
}

TEST_F(MspaceSmsTest, AcceptedCountsComeFromStatus111) {
  // Each row gives a gateway reply and what the route must report for it; only a numeric status
  // equal to 111 is counted as sent, while every array element counts toward the total.
  struct Row {
    const char* reply;
    bool ok;
    int sent;
    int total;
    const char* log_status;
  } rows[] = {
      {R"({"message":[{"status":111},{"status":101},{"status":111.0},"x"]})", true, 2, 4,
       "Sent (111)"},
      {R"({"message":[{"status":101},{"status":"111"}]})", false, 0, 2, "Rejected"},
      {R"({"message":[]})", false, 0, 0, "Rejected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    // ReplyOnce replaces the default reply for this one POST only.
    fake_.ReplyOnce("POST", kPath, ScriptedReply::Json(row.reply));
    RouteResult result = Sms({{"recipient", "0712345678"}, {"message", "Hi"}});
    EXPECT_EQ(result.status, 200);
    Json expected = {
        {"ok", row.ok},
        {"channel", "mspace"},
        {"sentCount", row.sent},
        {"totalCount", row.total},
        {"mspaceResponse", Json::parse(row.reply)},
        {"message", "MSpace Bulk SMS v2 dispatched: " + std::to_string(row.sent) + "/" +
                        std::to_string(row.total) + " recipient(s) confirmed (status 111)."}};
    // Comparing the dumped text also checks the key order of the reply, not just its contents.
    EXPECT_EQ(result.json.dump(), expected.dump());
    // Entry 0 is the newest, since the log is kept newest first.
    Json entry = Log()[0];
    EXPECT_EQ(entry["channel"], "MSpace Bulk SMS v2");
    EXPECT_EQ(entry["status"], row.log_status);
    EXPECT_EQ(entry["summary"], std::to_string(row.sent) + "/" + std::to_string(row.total) +
                                    " message(s) accepted by MSpace v2");
    EXPECT_EQ(entry["recipients"], row.total);
  }
}

TEST_F(MspaceSmsTest, APlainTextReplyCountsAsSentWithTheFirst240Characters) {
  // The reply is 230 'a', a two-byte 'é', 30 'b', a quote and a backslash.
  std::string text = std::string(230, 'a') + "\xC3\xA9" + std::string(30, 'b') + "\"\\";
  fake_.ReplyOnce("POST", kPath, ScriptedReply::Text(text));
  RouteResult result = Sms({{"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(result.status, 200);
  // Characters are counted rather than bytes: 230 + 1 + 9 = 240 characters, which is 241 bytes, so
  // the multi-byte 'é' is never split.
  std::string expected_raw = std::string(230, 'a') + "\xC3\xA9" + std::string(9, 'b');
  EXPECT_EQ(result.json.dump(), Json({{"ok", true},
                                      {"channel", "mspace"},
                                      {"message", "Message sent via MSpace."},
                                      {"raw", expected_raw}})
                                    .dump());
  Json entry = Log()[0];
  EXPECT_EQ(entry["status"], "Dispatched");
  EXPECT_EQ(entry["summary"], "MSpace response received");
  EXPECT_EQ(entry["recipients"], 1);
}

TEST_F(MspaceSmsTest, HttpErrorsAndUnreachableGatewaysGive502AndALogEntry) {
  // A gateway HTTP error becomes a 502 from the route, with the gateway's status passed through as
  // httpStatus.
  fake_.ReplyOnce("POST", kPath, ScriptedReply::Text("denied", 401));
  RouteResult refused = Sms({{"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.json.dump(),
            Json({{"ok", false},
                  {"httpStatus", 401},
                  {"error",
                   "Could not send via MSpace (error 401). Check your Username, Secret Key, and "
                   "Sender ID."}})
                .dump());
  Json entry = Log()[0];
  EXPECT_EQ(entry["channel"], "MSpace Bulk SMS v2");
  EXPECT_EQ(entry["status"], "Failed (HTTP 401)");
  EXPECT_EQ(entry["summary"], "Check endpoint URL, lowercase apikey header, username & senderId.");
  EXPECT_EQ(entry["recipients"], 1);

  // Nothing listens on a freshly picked free port, so the connection fails and the route reports
  // httpStatus 0.
  setenv("QUELVO_MSPACE_URL", ("http://127.0.0.1:" + std::to_string(testing::FreePort())).c_str(),
         1);
  RouteResult unreachable = Sms({{"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_EQ(unreachable.json["httpStatus"], 0);
  EXPECT_EQ(Log()[0]["status"], "Failed (HTTP 0)");
}

TEST_F(MspaceSmsTest, RequestOverridesBeatSavedSettings) {
  // The key override is trimmed and the username override is used, but a non-string senderId is
  // ignored and the saved "SHOP" is sent instead.
  Sms({{"recipient", "0712345678"},
       {"message", "Hi"},
       {"mspaceApiKey", " try-key "},
       {"mspaceUsername", "tester"},
       {"mspaceSenderId", 5}});
  testing::RecordedRequest got = fake_.last_request();
  EXPECT_EQ(got.Header("apikey"), "try-key");
  Json body = Json::parse(got.body);
  EXPECT_EQ(body["username"], "tester");
  EXPECT_EQ(body["senderId"], "SHOP");

  // A string override that is blank after trimming does not fall back to the saved value; it
  // counts as missing and the route answers 422.
  RouteResult blank =
      Sms({{"recipient", "0712345678"}, {"message", "Hi"}, {"mspaceSenderId", " "}});
  EXPECT_EQ(blank.status, 422);
  EXPECT_EQ(
      blank.json.dump(),
      R"({"ok":false,"error":"Enter your MSpace Username, Secret Key, and Sender ID first."})");
}

TEST_F(MspaceSmsTest, RouteNeedsRecipientAndMessageAndReadsTheSecondRecipientName) {
  // The empty "recipient" in the last case is still a string, so "recipients" is not consulted and
  // the request is refused.
  for (const Json& body : {Json{{"recipient", "0712"}}, Json{{"message", "Hi"}},
                           Json{{"recipient", " "}, {"message", "Hi"}},
                           Json{{"recipient", ""}, {"recipients", "0712"}, {"message", "Hi"}}}) {
    SCOPED_TRACE(body.dump());
    RouteResult result = Sms(body);
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json["error"], "Recipient phone number(s) and SMS message text are required.");
  }
  // "recipients" is read only when "recipient" is not a string, as with the number 712 here; its
  // value keeps its inner space.
  Sms({{"recipient", 712}, {"recipients", "0712345678, 0722000111"}, {"message", "Hi"}});
  EXPECT_EQ(Json::parse(fake_.last_request().body)["recipient"], "0712345678, 0722000111");
}

TEST_F(MspaceSmsTest, AnyChannelButModemGoesToTheGateway) {
  // With "modem" saved as the channel and no modem port chosen, the route refuses before any
  // request reaches the gateway.
  SaveSettings({{"defaultSmsChannel", "modem"}});
  RouteResult modem = Sms({{"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(modem.status, 422);
  EXPECT_EQ(modem.json["error"],
            "No GSM modem port is selected. Click Scan Connected Hardware Now.");
  EXPECT_EQ(fake_.request_count(), 0u);

  // A channel named in the request overrides the saved one, and any value other than modem goes to
  // the gateway.
  RouteResult gateway = Sms({{"recipient", "0712345678"}, {"message", "Hi"}, {"channel", "sms"}});
  EXPECT_EQ(gateway.json["channel"], "mspace");
  EXPECT_EQ(fake_.request_count(), 1u);
}

TEST_F(MessagingTest, TheLogKeepsTheNewest50Entries) {
  // After 51 appends the oldest entry, entry 1, is dropped, leaving 51 down to 2.
  for (int i = 1; i <= 51; ++i) {
    ASSERT_TRUE(AppendSmsLog(manager(), "Channel", "Sent", "entry " + std::to_string(i), i));
  }
  Json log = LoadSmsLog(manager());
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(log[0]["summary"], "entry 51");
  EXPECT_EQ(log[49]["summary"], "entry 2");
  std::vector<std::string> keys;
  // The stored entries must keep this exact key order, which the check below depends on.
  for (auto& [key, value] : log[0].items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"createdAt", "channel", "recipients", "status", "summary"}));
  // createdAt is plain local date and time with no zone or 'T' separator.
  EXPECT_TRUE(std::regex_match(log[0]["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(MessagingTest, ACorruptLogReadsEmptyAndIsReplacedByTheNextEntry) {
  // Valid JSON that is not an array reads as an empty log, and the next append writes a fresh
  // one-entry array over it.
  testing::WriteFile(DataFile(kSmsLogFile), R"({"not":"an array"})");
  EXPECT_EQ(LoadSmsLog(manager()), Json::array());
  AppendSmsLog(manager(), "Channel", "Sent", "fresh", 1);
  Json log = Json::parse(testing::ReadFile(DataFile(kSmsLogFile)));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["summary"], "fresh");
}

}  // namespace
}  // namespace hrp
