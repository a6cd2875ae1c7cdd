// Provider messaging: the exact request every provider is sent (against a fake provider on
// 127.0.0.1), the refusals for missing input and settings, and which statuses count as delivered.
#include "suite/messaging/provider_messaging.h"

#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "messaging_fixture.h"

namespace hrp {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedReply;

// Each service's override points at the fake under a path of its own, so the path the fake sees
// shows which base URL was used.
constexpr std::pair<const char*, const char*> kServiceOverrides[] = {
    {"QUELVO_AFRICASTALKING_URL", "/at"},   {"QUELVO_AFRICASTALKING_SANDBOX_URL", "/at-sandbox"},
    {"QUELVO_TWILIO_URL", "/twilio"},       {"QUELVO_VONAGE_URL", "/vonage"},
    {"QUELVO_CLICKSEND_URL", "/clicksend"}, {"QUELVO_RESEND_URL", "/resend"},
    {"QUELVO_SENDGRID_URL", "/sendgrid"},   {"QUELVO_BREVO_URL", "/brevo"},
    {"QUELVO_MAILGUN_URL", "/mailgun"},     {"QUELVO_POSTMARK_URL", "/postmark"},
    {"QUELVO_META_GRAPH_URL", "/meta"},     {"QUELVO_MSPACE_URL", "/mspace/smsapi/v2/sendtext"},
};

// Fixture that points every service's base URL at one fake server on 127.0.0.1. The fake answers
// every request with the same JSON body and the status held in reply_status_, so tests can check
// the exact outbound request and how the route reads the reply status.
class ProviderMessagingTest : public MessagingTest {
 protected:
  // The base fixture is set up first. The overrides are then set before any Send, so the route
  // resolves each service against the fake. The handler ignores the request and reads
  // reply_status_ on every reply, so a test can change the status between sends without
  // reinstalling the handler.
  void SetUp() override {
    MessagingTest::SetUp();
    // Overwrite is 1, so a value already present in the real environment is replaced. A path
    // unique to each service makes the recorded path show which override was used, e.g. a sandbox
    // send arrives under "/at-sandbox" rather than "/at".
    for (const auto& [var, path] : kServiceOverrides) setenv(var, fake_.url(path).c_str(), 1);
    fake_.Handle([this](const testing::RecordedRequest&) {
      return ScriptedReply::Json(R"({"id":"msg-1"})", reply_status_);
    });
  }
  // The overrides are process-wide environment variables, so they are removed before the base
  // teardown. That includes QUELVO_RESEND_URL, which one test re-points at a dead port. Otherwise
  // later tests would inherit URLs of a fake that no longer exists.
  void TearDown() override {
    for (const auto& [var, path] : kServiceOverrides) unsetenv(var);
    MessagingTest::TearDown();
  }
  // Every messaging test goes through the same route; the result carries the HTTP status and the
  // JSON reply.
  RouteResult Send(const Json& body) { return Call(MessagingSendRoute, body); }

  // Constructed with the fixture, so url() and base_url() are already usable inside SetUp.
  FakeHttpServer fake_;
  // Written by the test thread and read by the reply handler on each reply, hence atomic. The
  // default of 200 makes sends succeed unless a test changes it.
  std::atomic<int> reply_status_{200};
};

// Credential sets keyed by provider, for tests that only need valid saved SMS settings rather than
// a particular request shape.
const Json kSmsConfigs = {
    {"africastalking", {{"username", "shopke"}, {"apiKey", "atk_123"}, {"senderId", "QUELVO"}}},
    {"twilio", {{"accountSid", "AC123"}, {"authToken", "tok"}, {"fromNumber", "+15005550006"}}},
};

// One expectation per provider: what to save, what to send, and the exact request the fake must
// receive, plus the success message the route must return.
struct ProviderRow {
  const char* name;
  Json settings;  // saved with the save rules
  Json request;   // channel, provider, recipient, subject, message
  // Path as the fake records it, so it includes the override prefix, e.g. "/at" before
  // "/version1/messaging".
  const char* path;
  // Only these headers are checked; the request may carry others.
  std::vector<std::pair<std::string, std::string>> headers;
  const char* content_type;
  // Compared byte for byte, so key order, JSON escaping and percent-encoding all matter.
  std::string body;
  const char* message;
};

// Built per call because the UltraMsg row stores a full instance URL that needs the running fake's
// base URL.
std::vector<ProviderRow> ProviderRows(const std::string& fake_base) {
  // Shared by the Resend, SendGrid, Brevo and Postmark rows. Mailgun gets a copy with a domain
  // added.
  const Json email_config = {
      {"apiKey", "ek_1"}, {"fromEmail", "pay@shop.co.ke"}, {"fromName", "Shop Payroll"}};
  // Holds a double quote and a newline, so the rows show JSON escaping (\" and \n) beside form
  // encoding (%22 and %0A).
  const std::string email_text = "Your \"March\" payslip\nis ready";
  const Json email_request = {{"channel", "email"},
                              {"recipient", "staff@shop.co.ke"},
                              {"subject", "Payslip"},
                              {"message", email_text}};
  // Copies the shared request so each email row gets its own provider field.
  auto email = [&](const char* provider) {
    Json request = email_request;
    request["provider"] = provider;
    return request;
  };
  // The domain is part of the expected path, "/mailgun/v3/mg.shop.co.ke/messages", so a missing
  // domain cannot reach the fake (see the refusal rows).
  Json mailgun_config = email_config;
  mailgun_config["domain"] = "mg.shop.co.ke";
  // Shared by the Twilio SMS and the first Twilio WhatsApp row. The account id "AC123" shows up in
  // all three Twilio paths.
  const Json twilio_config = {
      {"accountSid", "AC123"}, {"authToken", "tok"}, {"fromNumber", "+15005550006"}};
  const std::string twilio_basic = "Basic QUMxMjM6dG9r";  // AC123:tok

  // Rules the rows pin down. Form bodies percent-encode '+' as %2B, '&' as %26 and a space as %20,
  // never as '+'. Africa's Talking leaves out "from" when no senderId is saved. The row with
  // username "SandBox" is expected on the sandbox path. A provider written "AfricasTalking" still
  // matches. Vonage and Meta reduce "+254 712 345 678" to "254712345678". Twilio WhatsApp strips
  // spaces and adds "whatsapp:+" only when absent. UltraMsg's instanceUrl is trimmed before use.
  return {
      {"Africa's Talking",
       {{"smsProviderConfig",
         {{"username", "shopke"}, {"apiKey", "atk_123"}, {"senderId", "QUELVO"}}}},
       {{"provider", "africastalking"}, {"recipient", "+254712345678"}, {"message", "Pay & go"}},
       "/at/version1/messaging",
       {{"apiKey", "atk_123"}},
       "application/x-www-form-urlencoded",
       "username=shopke&to=%2B254712345678&message=Pay%20%26%20go&from=QUELVO",
       "SMS sent via Africa's Talking!"},
      {"Africa's Talking sandbox without a sender",
       {{"smsProviderConfig", {{"username", "SandBox"}, {"apiKey", "atk_sb"}}}},
       {{"provider", "AfricasTalking"}, {"recipient", "0712345678"}, {"message", "Hi"}},
       "/at-sandbox/version1/messaging",
       {{"apiKey", "atk_sb"}},
       "application/x-www-form-urlencoded",
       "username=SandBox&to=0712345678&message=Hi",
       "SMS sent via Africa's Talking!"},
      {"Twilio",
       {{"smsProviderConfig", twilio_config}},
       {{"provider", "twilio"}, {"recipient", "+254712345678"}, {"message", "Salary paid"}},
       "/twilio/2010-04-01/Accounts/AC123/Messages.json",
       {{"Authorization", twilio_basic}},
       "application/x-www-form-urlencoded",
       "To=%2B254712345678&From=%2B15005550006&Body=Salary%20paid",
       "SMS sent via Twilio!"},
      {"Vonage sends digits only and the application name as sender",
       {{"smsProviderConfig", {{"apiKey", "vk"}, {"apiSecret", "vs"}}}},
       {{"provider", "vonage"}, {"recipient", "+254 712 345 678"}, {"message", "Hi \"all\""}},
       "/vonage/sms/json",
       {},
       "application/json",
       R"({"api_key":"vk","api_secret":"vs","from":"HR & Payroll Management System",)"
       R"("to":"254712345678","text":"Hi \"all\""})",
       "SMS sent via Vonage!"},
      {"ClickSend",
       {{"smsProviderConfig", {{"username", "u@shop"}, {"apiKey", "ck"}}}},
       {{"provider", "clicksend"}, {"recipient", "+254712345678"}, {"message", "Hi"}},
       "/clicksend/v3/sms/send",
       {{"Authorization", "Basic dUBzaG9wOmNr"}},  // u@shop:ck
       "application/json",
       R"({"messages":[{"source":"quelvo","body":"Hi","to":"+254712345678"}]})",
       "SMS sent via ClickSend!"},
      {"Resend",
       {{"emailProviderConfig", email_config}},
       email("resend"),
       "/resend/emails",
       {{"Authorization", "Bearer ek_1"}},
       "application/json",
       R"({"from":"Shop Payroll <pay@shop.co.ke>","to":["staff@shop.co.ke"],)"
       R"("subject":"Payslip","text":"Your \"March\" payslip\nis ready"})",
       "Email sent cleanly!"},
      {"SendGrid",
       {{"emailProviderConfig", email_config}},
       email("sendgrid"),
       "/sendgrid/v3/mail/send",
       {{"Authorization", "Bearer ek_1"}},
       "application/json",
       R"({"personalizations":[{"to":[{"email":"staff@shop.co.ke"}]}],)"
       R"("from":{"email":"pay@shop.co.ke","name":"Shop Payroll"},"subject":"Payslip",)"
       R"("content":[{"type":"text/plain","value":"Your \"March\" payslip\nis ready"}]})",
       "Email sent cleanly!"},
      {"Brevo",
       {{"emailProviderConfig", email_config}},
       email("brevo"),
       "/brevo/v3/smtp/email",
       {{"api-key", "ek_1"}},
       "application/json",
       R"({"sender":{"email":"pay@shop.co.ke","name":"Shop Payroll"},)"
       R"("to":[{"email":"staff@shop.co.ke"}],"subject":"Payslip",)"
       R"("textContent":"Your \"March\" payslip\nis ready"})",
       "Email sent cleanly!"},
      {"Mailgun",
       {{"emailProviderConfig", mailgun_config}},
       email("mailgun"),
       "/mailgun/v3/mg.shop.co.ke/messages",
       {{"Authorization", "Basic YXBpOmVrXzE="}},  // api:ek_1
       "application/x-www-form-urlencoded",
       "from=Shop%20Payroll%20%3Cpay%40shop.co.ke%3E&to=staff%40shop.co.ke&subject=Payslip&"
       "text=Your%20%22March%22%20payslip%0Ais%20ready",
       "Email sent cleanly!"},
      {"Postmark sends the address without the name",
       {{"emailProviderConfig", email_config}},
       email("postmark"),
       "/postmark/email",
       {{"X-Postmark-Server-Token", "ek_1"}},
       "application/json",
       R"({"From":"pay@shop.co.ke","To":"staff@shop.co.ke","Subject":"Payslip",)"
       R"("TextBody":"Your \"March\" payslip\nis ready"})",
       "Email sent cleanly!"},
      {"Meta Cloud sends digits only",
       {{"waProviderConfig", {{"phoneNumberId", "1098"}, {"accessToken", "mt_1"}}}},
       {{"channel", "whatsapp"},
        {"provider", "meta_cloud"},
        {"recipient", "+254 712 345 678"},
        {"message", "Hi"}},
       "/meta/v21.0/1098/messages",
       {{"Authorization", "Bearer mt_1"}},
       "application/json",
       R"({"messaging_product":"whatsapp","to":"254712345678","type":"text","text":{"body":"Hi"}})",
       "WhatsApp message sent!"},
      {"Twilio WhatsApp adds the prefixes",
       {{"waProviderConfig", twilio_config}},
       {{"channel", "whatsapp"},
        {"provider", "twilio_wa"},
        {"recipient", "0712 345 678"},
        {"message", "Hi"}},
       "/twilio/2010-04-01/Accounts/AC123/Messages.json",
       {{"Authorization", twilio_basic}},
       "application/x-www-form-urlencoded",
       "To=whatsapp%3A%2B0712345678&From=whatsapp%3A%2B15005550006&Body=Hi",
       "WhatsApp message sent!"},
      {"Twilio WhatsApp keeps prefixes already there",
       {{"waProviderConfig",
         {{"accountSid", "AC123"}, {"authToken", "tok"}, {"fromNumber", "whatsapp:+1500"}}}},
       {{"channel", "whatsapp"},
        {"provider", "twilio_wa"},
        {"recipient", "whatsapp:+254712345678"},
        {"message", "Hi"}},
       "/twilio/2010-04-01/Accounts/AC123/Messages.json",
       {{"Authorization", twilio_basic}},
       "application/x-www-form-urlencoded",
       "To=whatsapp%3A%2B254712345678&From=whatsapp%3A%2B1500&Body=Hi",
       "WhatsApp message sent!"},
      {"UltraMsg posts to the stored instance URL",
       {{"waProviderConfig",
         {{"instanceUrl", " " + fake_base + "/instance42/messages/chat "},
          {"accessToken", "ut_1"}}}},
       {{"channel", "whatsapp"},
        {"provider", "ultramsg"},
        {"recipient", "+254712345678"},
        {"message", "Hi"}},
       "/instance42/messages/chat",
       {{"Authorization", "Bearer ut_1"}},
       "application/json",
       R"({"token":"ut_1","to":"+254712345678","body":"Hi"})",
       "WhatsApp message sent!"},
  };
}

// Runs every provider row in one test. Clearing recorded requests before each send makes the count
// of one prove that exactly one outbound call was made for that row. Replies are compared as
// dumped strings, so field order and extra fields count.
TEST_F(ProviderMessagingTest, EveryProviderIsSentItsExactRequest) {
  for (const ProviderRow& row : ProviderRows(fake_.base_url())) {
    SCOPED_TRACE(row.name);
    SaveSettings(row.settings);
    fake_.ClearRequests();
    RouteResult result = Send(row.request);
    EXPECT_EQ(result.status, 200) << result.json.dump();
    EXPECT_EQ(result.json.dump(), Json({{"ok", true}, {"message", row.message}}).dump());
    // ASSERT returns from the whole test rather than just this row, since last_request() would not
    // belong to this row if the count were wrong.
    ASSERT_EQ(fake_.request_count(), 1u);
    testing::RecordedRequest got = fake_.last_request();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, row.path);
    // Every provider request is expected to ask for JSON, including the form-encoded ones.
    EXPECT_EQ(got.Header("Accept"), "application/json");
    EXPECT_EQ(got.Header("Content-Type"), row.content_type);
    for (const auto& [name, value] : row.headers) EXPECT_EQ(got.Header(name), value) << name;
    EXPECT_EQ(got.body, row.body);
  }
}

// Each row starts with no saved integrations file, optionally saves partial settings, and overlays
// its request fields on a valid recipient and message so only the tested gap remains. The
// "nosuchmail" rows show the order of checks: with only apiKey saved the error asks for the key
// and from address, and with fromEmail added it lists the supported providers. A token of " "
// counts as missing. The expected status is 422, and no row may reach the fake.
TEST_F(ProviderMessagingTest, MissingSettingsAreRefusedBeforeAnyCall) {
  // A row whose settings are written as {} leaves a null Json, which the loop treats as nothing to
  // save.
  struct Row {
    Json settings;
    Json request;
    const char* error;
  } rows[] = {
      {{}, {{"provider", "africastalking"}}, "Save your SMS provider credentials first."},
      {{{"smsProviderConfig", {{"username", "u"}}}},
       {{"provider", "africastalking"}},
       "Save your Africa's Talking Username & Secret Key first."},
      {{{"smsProviderConfig", {{"accountSid", "AC1"}, {"authToken", " "}}}},
       {{"provider", "twilio"}},
       "Save your Twilio Account ID, Secret Key & From Number first."},
      {{{"smsProviderConfig", {{"apiKey", "k"}}}},
       {{"provider", "vonage"}},
       "Save your Vonage Key & Secret first."},
      {{{"smsProviderConfig", {{"apiKey", "k"}}}},
       {{"provider", "clicksend"}},
       "Save your ClickSend Username & Secret Key first."},
      {{{"smsProviderConfig", {{"apiKey", "k"}}}},
       {{"provider", "textbelt"}},
       "Unsupported SMS provider."},
      {{}, {{"channel", "email"}}, "Save your Email provider settings first."},
      {{{"emailProviderConfig", {{"apiKey", "k"}}}},
       {{"channel", "email"}, {"provider", "nosuchmail"}},
       "Save your Email Service Key and From Email first."},
      {{{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.co"}}}},
       {{"channel", "email"}, {"provider", "mailgun"}},
       "Enter your Mailgun domain."},
      {{{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.co"}}}},
       {{"channel", "email"}, {"provider", "nosuchmail"}},
       "Choose Resend, SendGrid, Brevo, Mailgun, or Postmark."},
      {{},
       {{"channel", "whatsapp"}, {"provider", "meta_cloud"}},
       "Save your WhatsApp Business settings first."},
      {{{"waProviderConfig", {{"phoneNumberId", "1"}}}},
       {{"channel", "whatsapp"}, {"provider", "meta_cloud"}},
       "Save your Meta WhatsApp Phone Number ID & Access Key first."},
      {{{"waProviderConfig", {{"accountSid", "AC1"}}}},
       {{"channel", "whatsapp"}, {"provider", "twilio_wa"}},
       "Save Twilio WhatsApp credentials first."},
      {{{"waProviderConfig", {{"accessToken", "t"}}}},
       {{"channel", "whatsapp"}, {"provider", "ultramsg"}},
       "Save your WhatsApp Service Link & Access Key first."},
      {{{"waProviderConfig", {{"accessToken", "t"}}}},
       {{"channel", "whatsapp"}, {"provider", "wati"}},
       "Unsupported WhatsApp provider."},
      {{}, {{"channel", "fax"}}, "Unknown messaging channel."},
      {{}, {{"recipient", "  "}}, "Enter recipient and message first."},
      {{}, {{"message", ""}}, "Enter recipient and message first."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request.dump() + " with " + row.settings.dump());
    // Deleting the file, rather than saving empty settings, keeps settings from earlier rows (and
    // from the previous test's defaults) out of this row.
    std::filesystem::remove(DataFile(kIntegrationsFile));
    if (!row.settings.is_null()) SaveSettings(row.settings);
    Json request = {{"recipient", "+254712345678"}, {"message", "Hi"}};
    // Row keys replace the defaults, so {"recipient", "  "} or {"message", ""} blanks just that
    // one field. A whitespace-only recipient is refused like an empty one.
    for (auto& [key, value] : row.request.items()) request[key] = value;
    RouteResult result = Send(request);
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json.dump(), Json({{"ok", false}, {"error", row.error}}).dump());
  }
  // Checked once after all rows; any row that made a call would raise the count.
  EXPECT_EQ(fake_.request_count(), 0u);
}

// The same Twilio request is sent while the fake's reply status varies. 302 and 399 show the
// delivered range is numeric up to 399, not only 2xx. Failures give 502 with the provider's name
// and the received code in the error text.
TEST_F(ProviderMessagingTest, StatusesFrom200To399AreDeliveredAndOthersGive502WithTheCode) {
  SaveSettings({{"smsProviderConfig", kSmsConfigs["twilio"]}});
  const Json request = {{"provider", "twilio"}, {"recipient", "+254712345678"}, {"message", "Hi"}};
  for (int status : {200, 201, 204, 302, 399}) {
    SCOPED_TRACE(status);
    // Takes effect on the next reply because the handler reads it each time.
    reply_status_ = status;
    RouteResult result = Send(request);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.json["message"], "SMS sent via Twilio!");
  }
  for (int status : {400, 401, 404, 500, 503}) {
    SCOPED_TRACE(status);
    reply_status_ = status;
    RouteResult result = Send(request);
    EXPECT_EQ(result.status, 502);
    EXPECT_EQ(result.json.dump(),
              Json({{"ok", false},
                    {"error", "Could not send via Twilio (code " + std::to_string(status) +
                                  "). Please check your settings."}})
                  .dump());
  }
}

// The Resend override is replaced after SetUp with a port where nothing listens. With no reply,
// the reported code is 0. The email wording differs from the provider-named SMS message. TearDown
// removes this override with the others.
TEST_F(ProviderMessagingTest, AProviderThatCannotBeReachedGivesCodeZero) {
  setenv("QUELVO_RESEND_URL", ("http://127.0.0.1:" + std::to_string(testing::FreePort())).c_str(),
         1);
  SaveSettings({{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.co"}}}});
  // Neither the request nor the settings name an email provider. The test expects the send to go
  // to the Resend override and fail there.
  RouteResult result = Send({{"channel", "email"}, {"recipient", "x@y.co"}, {"message", "Hi"}});
  EXPECT_EQ(result.status, 502);
  EXPECT_EQ(result.json["error"],
            "Could not send email (code 0). Please check your email settings.");
}

// With no provider in the request, the saved smsProvider "Twilio" is used. A channel of " SMS ",
// no channel at all, or the number 7 is expected to be treated as SMS in every case.
TEST_F(ProviderMessagingTest, ChannelAndProviderDefaultsAndCase) {
  SaveSettings({{"smsProvider", "Twilio"}, {"smsProviderConfig", kSmsConfigs["twilio"]}});
  for (const Json& channel : {Json(" SMS "), Json(), Json(7)}) {
    SCOPED_TRACE(channel.dump());
    Json request = {{"recipient", "+254712345678"}, {"message", "Hi"}};
    // A null entry means the channel key is left out entirely.
    if (!channel.is_null()) request["channel"] = channel;
    // Cleared so last_request() belongs to this iteration.
    fake_.ClearRequests();
    RouteResult result = Send(request);
    EXPECT_EQ(result.json["message"], "SMS sent via Twilio!");
    EXPECT_EQ(fake_.last_request().path, "/twilio/2010-04-01/Accounts/AC123/Messages.json");
  }
  // The request's provider wins over the saved one, so a provider can be tried before saving.
  SaveSettings({{"smsProviderConfig", kSmsConfigs["africastalking"]}});
  // The request's provider is expected to be trimmed and matched without regard to case.
  RouteResult tried =
      Send({{"provider", " AFRICASTALKING "}, {"recipient", "+254712345678"}, {"message", "Hi"}});
  EXPECT_EQ(tried.json["message"], "SMS sent via Africa's Talking!");
}

// No subject, no provider and no fromName are given. The test expects the application name both as
// the subject prefix and as the sender's display name in the Resend-shaped body.
TEST_F(ProviderMessagingTest, EmailSubjectDefaultsToTheApplicationName) {
  SaveSettings({{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.co"}}}});
  Send({{"channel", "email"}, {"recipient", "x@y.co"}, {"message", "Hi"}});
  Json sent = Json::parse(fake_.last_request().body);
  EXPECT_EQ(sent["subject"], "HR & Payroll Management System Notification");
  EXPECT_EQ(sent["from"], "HR & Payroll Management System <a@b.co>");
}

// A "WhatsApp" channel with no provider and no saved settings is not refused: the reply tells the
// caller to open WhatsApp itself, and no outbound request is made. Compare the meta_cloud row,
// which is refused when settings are missing.
TEST_F(ProviderMessagingTest, WhatsappDirectSendsNothing) {
  RouteResult result = Send({{"channel", "WhatsApp"}, {"recipient", "0712"}, {"message", "Hi"}});
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.json.dump(),
            R"({"ok":true,"directWa":true,"message":"Opening WhatsApp directly."})");
  EXPECT_EQ(fake_.request_count(), 0u);
}

// With no channel, provider or saved settings, SMS is expected to go to MSpace, whose credentials
// come from request fields. Without them the send is refused; with them the fake sees the full
// override path unchanged and the key in an "apikey" header.
TEST_F(ProviderMessagingTest, MspaceSmsIsHandedToTheBulkSender) {
  RouteResult refused = Send({{"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json["error"], "Enter your MSpace Username, Secret Key, and Sender ID first.");

  RouteResult sent = Send({{"recipient", "0712345678"},
                           {"message", "Hi"},
                           {"mspaceApiKey", "k"},
                           {"mspaceUsername", "u"},
                           {"mspaceSenderId", "SHOP"}});
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.json["channel"], "mspace");
  EXPECT_EQ(fake_.last_request().path, "/mspace/smsapi/v2/sendtext");
  EXPECT_EQ(fake_.last_request().Header("apikey"), "k");
}

}  // namespace
}  // namespace hrp
