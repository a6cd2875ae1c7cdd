// Integration settings: the default document, the save route's cleaning rules, secrets kept,
// cleared and stored encrypted, provider objects replaced whole, the masked read-back view and
// the MSpace endpoint resolution.
#include "suite/messaging/integration_settings.h"

#include <gtest/gtest.h>

#include "messaging_fixture.h"
#include "platform/secrets_at_rest.h"
#include "suite/outbound/notifications.h"
#include "test_support.h"

namespace hrp {
namespace {

// Tests for the integration settings. They drive the save route through the fixture's Call, then
// read the result back two ways: through LoadIntegrations (Stored), which returns decrypted
// values, and as the raw file (FileText), which shows what is really on disk. The tests check
// three things: how each key is cleaned on save, how secrets are kept, cleared and encrypted, and
// how IntegrationsView masks them. ResolveMspaceEndpoint is checked against the stored value, the
// built-in endpoint and the QUELVO_MSPACE_URL environment override.
constexpr const char* kBuiltInEndpoint = "https://api.mspace.co.ke/smsapi/v2/sendtext";

class IntegrationSettingsTest : public MessagingTest {
 protected:
  void SetUp() override {
    MessagingTest::SetUp();
    // The override is cleared before each test so that a value in the process environment cannot
    // win over the endpoint a test stores.
    unsetenv("QUELVO_MSPACE_URL");
  }
  void TearDown() override {
    // Cleared again on teardown because one test sets it, and the environment is shared by every
    // later test in the process.
    unsetenv("QUELVO_MSPACE_URL");
    MessagingTest::TearDown();
  }
  // Going through Call serializes the body and applies the dispatcher's body rule, so non-object
  // fields reach the route as a real request would send them.
  RouteResult Save(const Json& body) { return Call(SaveIntegrationsRoute, body); }
  Json Stored() { return LoadIntegrations(manager()); }
  // Raw text, not parsed settings, so tests can look for plaintext secrets and check the
  // indentation.
  std::string FileText() { return testing::ReadFile(DataFile(kIntegrationsFile)); }
};

TEST_F(IntegrationSettingsTest, EmptySaveOnAFreshMachineWritesTheDefaultDocument) {
  RouteResult result = Save(Json::object());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.json.dump(),
            R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})");

  Json file = Json::parse(FileText());
  std::vector<std::string> keys;
  // Collecting keys in iteration order makes the comparison check the file's key order as well as
  // which keys exist. The provider keys (smsProvider and the provider config objects) are not in
  // the default file; IntegrationsView supplies their defaults.
  for (auto& [key, value] : file.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "paystackPublicKey",   "paystackSecretKey", "paystackCurrency", "paypalClientId",
                "paypalClientSecret",  "paypalMode",        "mspaceEndpoint",   "mspaceApiKey",
                "mspaceUsername",      "mspaceSenderId",    "mspaceMethod",     "defaultSmsChannel",
                "defaultPrinter",      "modemPort",         "modemModel",       "simNetwork",
                "syncRoomCode",        "syncPasskey",       "cloudSyncEnabled", "lastCloudSyncAt",
                "notificationsEnabled"}));
  EXPECT_EQ(file["paystackCurrency"], "KES");
  EXPECT_EQ(file["paypalMode"], "live");
  EXPECT_EQ(file["mspaceEndpoint"], kBuiltInEndpoint);
  EXPECT_EQ(file["mspaceMethod"], "POST_JSON");
  EXPECT_EQ(file["defaultSmsChannel"], "mspace");
  EXPECT_EQ(file["cloudSyncEnabled"], false);
  EXPECT_EQ(file["notificationsEnabled"], true);
  // Two-space indentation, as every suite data file.
  EXPECT_NE(FileText().find("\n  \"paystackPublicKey\": \"\""), std::string::npos);
}

TEST_F(IntegrationSettingsTest, LoadingNeverWritesAndABadFileReadsAsTheDefaults) {
  // Reading before any save gives the defaults and creates no file, as the next check shows.
  EXPECT_EQ(Stored(), DefaultIntegrations());
  EXPECT_FALSE(std::filesystem::exists(DataFile(kIntegrationsFile)));
  // None of these is a JSON object (bad text, an array, a string), and each one reads as the
  // defaults.
  for (const char* bad : {"not json", "[1,2]", "\"text\""}) {
    SCOPED_TRACE(bad);
    testing::WriteFile(DataFile(kIntegrationsFile), bad);
    EXPECT_EQ(Stored(), DefaultIntegrations());
  }
  // A save over the last bad file replaces it with a real document.
  Save(Json{{"modemPort", "/dev/ttyUSB0"}});
  EXPECT_EQ(Json::parse(FileText())["modemPort"], "/dev/ttyUSB0");
}

TEST_F(IntegrationSettingsTest, AnExistingObjectIsUsedAsItIsWithoutFillingKeysIn) {
  testing::WriteFile(DataFile(kIntegrationsFile), R"({"defaultPrinter":"Till"})");
  // The stored object is returned as written, with none of the default keys added.
  EXPECT_EQ(Stored().dump(), R"({"defaultPrinter":"Till"})");
  Save(Json{{"modemModel", " E173 "}});
  // The save merges only the sent key, trimmed, into the existing object, so the file still has
  // just these two keys.
  EXPECT_EQ(Json::parse(FileText()).dump(), R"({"defaultPrinter":"Till","modemModel":"E173"})");
}

TEST_F(IntegrationSettingsTest, TextKeysAreCleanedByTheirRule) {
  struct Row {
    const char* key;
    Json sent;
    Json stored;
  } rows[] = {
      {"paystackCurrency", "kes ", "KES"},
      {"paypalMode", " Sandbox", "sandbox"},
      {"syncRoomCode", "  room-7a ", "ROOM-7A"},
      {"mspaceMethod", "post_xml ", "POST_XML"},
      {"smsProvider", " Twilio ", "twilio"},
      {"defaultSmsChannel", " MODEM", "modem"},
      {"defaultPrinter", "  Front Desk  ", "Front Desk"},
      {"paystackPublicKey", " pk_live_1 ", "pk_live_1"},
      // A present key of another JSON type stores the key's default.
      {"paystackCurrency", 5, "KES"},
      {"emailProvider", Json::array(), "resend"},
      {"waProvider", true, "direct_wa"},
      {"modemPort", 3, ""},
  };
  // Each row is its own save into the same file, so the second paystackCurrency row overwrites the
  // first. Only the row's own key is checked. Currency, room code and method are upper-cased;
  // mode, provider names and channel are lower-cased; the rest are only trimmed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + (" = " + row.sent.dump()));
    Save(Json{{row.key, row.sent}});
    EXPECT_EQ(Stored()[row.key], row.stored);
  }
}

TEST_F(IntegrationSettingsTest, EndpointSentEmptyStoresTheBuiltInAndAStoredSlashIsResolvedAway) {
  // A blank endpoint stores the built-in one, never an empty string.
  Save(Json{{"mspaceEndpoint", "  "}});
  EXPECT_EQ(Stored()["mspaceEndpoint"], kBuiltInEndpoint);
  EXPECT_EQ(ResolveMspaceEndpoint(Stored()), kBuiltInEndpoint);

  Save(Json{{"mspaceEndpoint", " https://sms.example.test/v2/send/ "}});
  // The stored value keeps its trailing slash after trimming. Only resolution removes it, and
  // resolution removes a trailing backslash too.
  EXPECT_EQ(Stored()["mspaceEndpoint"], "https://sms.example.test/v2/send/");
  EXPECT_EQ(ResolveMspaceEndpoint(Stored()), "https://sms.example.test/v2/send");
  EXPECT_EQ(ResolveMspaceEndpoint(Json{{"mspaceEndpoint", "http://gw.test\\"}}), "http://gw.test");
  // With no endpoint key at all, resolution falls back to the built-in endpoint.
  EXPECT_EQ(ResolveMspaceEndpoint(Json::object()), kBuiltInEndpoint);
}

TEST_F(IntegrationSettingsTest, TheEnvironmentOverrideBeatsTheStoredEndpoint) {
  Save(Json{{"mspaceEndpoint", "https://sms.example.test/v2/send"}});
  // The override is trimmed and its trailing slash removed before it replaces the stored endpoint.
  setenv("QUELVO_MSPACE_URL", "  http://127.0.0.1:9/fake/ ", 1);
  EXPECT_EQ(ResolveMspaceEndpoint(Stored()), "http://127.0.0.1:9/fake");
  // An override that is only spaces is ignored, and the stored endpoint is used.
  setenv("QUELVO_MSPACE_URL", "   ", 1);
  EXPECT_EQ(ResolveMspaceEndpoint(Stored()), "https://sms.example.test/v2/send");
}

TEST_F(IntegrationSettingsTest, SecretsSentEmptyAreKeptAndClearFlagsWin) {
  Save(Json{{"paystackSecretKey", " sk_live_123456 "},
            {"paypalClientSecret", "pp-secret-1"},
            {"mspaceApiKey", "ms-key-1"},
            {"syncPasskey", "pass-1"}});
  // Secrets are trimmed before they are stored.
  EXPECT_EQ(Stored()["paystackSecretKey"], "sk_live_123456");

  // An empty string, a string of spaces and a non-string (42) each leave the stored secret as it
  // is.
  Save(Json{{"paystackSecretKey", ""},
            {"paypalClientSecret", "   "},
            {"mspaceApiKey", 42},
            {"syncPasskey", ""}});
  Json kept = Stored();
  EXPECT_EQ(kept["paystackSecretKey"], "sk_live_123456");
  EXPECT_EQ(kept["paypalClientSecret"], "pp-secret-1");
  EXPECT_EQ(kept["mspaceApiKey"], "ms-key-1");
  EXPECT_EQ(kept["syncPasskey"], "pass-1");

  // A clear flag wins over a value sent with it; a flag that is not a JSON true does nothing.
  Save(Json{{"paystackSecretKey", "sk_new"},
            {"clearPaystackSecret", true},
            {"clearPaypalSecret", "true"},
            {"clearMspaceApiKey", true}});
  // paypalClientSecret survives because its flag is the string "true". syncPasskey survives
  // because it was not sent in this save.
  Json cleared = Stored();
  EXPECT_EQ(cleared["paystackSecretKey"], "");
  EXPECT_EQ(cleared["paypalClientSecret"], "pp-secret-1");
  EXPECT_EQ(cleared["mspaceApiKey"], "");
  EXPECT_EQ(cleared["syncPasskey"], "pass-1");
}

TEST_F(IntegrationSettingsTest, SwitchesTakeOnlyJsonBooleans) {
  Save(Json{{"cloudSyncEnabled", true}, {"notificationsEnabled", false}});
  EXPECT_EQ(Stored()["cloudSyncEnabled"], true);
  EXPECT_EQ(Stored()["notificationsEnabled"], false);
  EXPECT_FALSE(NotificationsEnabled(manager()));

  // A non-boolean does not keep the previous value; it stores the key's default. cloudSyncEnabled
  // goes from true back to false, and notificationsEnabled goes back to true.
  Save(Json{{"cloudSyncEnabled", "true"}, {"notificationsEnabled", 0}});
  EXPECT_EQ(Stored()["cloudSyncEnabled"], false);
  EXPECT_EQ(Stored()["notificationsEnabled"], true);
  EXPECT_TRUE(NotificationsEnabled(manager()));
}

TEST_F(IntegrationSettingsTest, ProviderObjectsAreReplacedWholeOnlyByAnObject) {
  Save(Json{{"smsProviderConfig", {{"username", "shop"}, {"apiKey", "at-key-123456"}}}});
  Save(Json{{"smsProviderConfig", "not an object"}});
  // A non-object value leaves the stored config untouched.
  EXPECT_EQ(Stored()["smsProviderConfig"].dump(),
            R"({"username":"shop","apiKey":"at-key-123456"})");

  Save(Json{{"smsProviderConfig", {{"accountSid", "AC1"}}}});
  // An object replaces the stored config whole, so username and apiKey are dropped rather than
  // merged.
  EXPECT_EQ(Stored()["smsProviderConfig"].dump(), R"({"accountSid":"AC1"})");
}

TEST_F(IntegrationSettingsTest, SecretsAreEncryptedOnDiskAndAPlainValueIsRewrittenProtected) {
  Save(Json{{"paystackSecretKey", "sk_live_visible"},
            {"syncPasskey", "room-pass-visible"},
            {"emailProviderConfig", {{"apiKey", "re_visible_key"}, {"fromEmail", "a@b.co"}}}});
  std::string text = FileText();
  // fromEmail is not a secret but is hidden too, because the whole provider config is protected as
  // one value.
  for (const char* secret : {"sk_live_visible", "room-pass-visible", "re_visible_key", "a@b.co"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  Json file = Json::parse(text);
  for (const char* key : {"paystackSecretKey", "syncPasskey", "emailProviderConfig"}) {
    // Each protected value is a string in the file, including the provider config, which is an
    // object once loaded.
    EXPECT_TRUE(platform::SecretsAtRest::IsProtected(file[key].get<std::string>())) << key;
  }
  // Loading decrypts the config back into an object.
  EXPECT_EQ(Stored()["emailProviderConfig"]["apiKey"], "re_visible_key");

  // A value written in the clear by hand is read as it is and protected at the next save.
  file["mspaceApiKey"] = "plain-ms-key";
  testing::WriteFile(DataFile(kIntegrationsFile), file.dump());
  EXPECT_EQ(Stored()["mspaceApiKey"], "plain-ms-key");
  // The save is for an unrelated key, yet it rewrites the hand-written plain secret in protected
  // form.
  Save(Json{{"modemPort", "/dev/ttyUSB1"}});
  EXPECT_EQ(FileText().find("plain-ms-key"), std::string::npos);
  EXPECT_EQ(Stored()["mspaceApiKey"], "plain-ms-key");
}

TEST(MaskSecretTest, ShowsEndsOfLongSecretsAndStarsForShortOnes) {
  // This value is 18 characters, so the mask shows its first 5 ("sk_li") and last 4 ("7890").
  EXPECT_EQ(MaskSecret("sk_live_1234567890"), "sk_li...7890");
  // The value is trimmed first: the 18 letters inside the spaces get the same 5-and-4 mask.
  EXPECT_EQ(MaskSecret("  abcdefghijklmnopqr  "), "abcde...opqr");
  // Shorter than 18: showing 9 characters would show at least half of it.
  EXPECT_EQ(MaskSecret("abcdefghijklmnopq"), "********");
  EXPECT_EQ(MaskSecret("abcdefghi"), "********");
  EXPECT_EQ(MaskSecret("abc123"), "********");
  EXPECT_EQ(MaskSecret("12345678"), "********");
  // The star mask is always eight stars, whatever the secret's length.
  EXPECT_EQ(MaskSecret("x"), "********");
  // A value that is blank after trimming gives an empty mask, which means "not configured".
  EXPECT_EQ(MaskSecret("   "), "");
}

TEST_F(IntegrationSettingsTest, TheViewShowsMasksAndNeverASecret) {
  Save(Json{{"paystackPublicKey", "pk_1"},
            {"paystackSecretKey", "sk_live_1234"},
            {"paypalClientSecret", "abc123"},
            {"syncPasskey", "secret-pass"},
            {"syncRoomCode", "room"},
            {"smsProviderConfig",
             {{"username", "shop"}, {"apiKey", "at-key-abcdef9"}, {"senderId", "SHOP"}}},
            {"waProviderConfig", {{"phoneNumberId", "1098"}, {"accessToken", "EAAGm0PX4ZCps"}}}});
  Json view = IntegrationsView(Stored());
  std::string text = view.dump();
  for (const char* secret :
       {"sk_live_1234", "abc123", "secret-pass", "at-key-abcdef9", "EAAGm0PX4ZCps"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  EXPECT_EQ(view["paystackSecretConfigured"], true);
  // sk_live_1234 has 12 characters, under 18, so it gets stars rather than its ends.
  EXPECT_EQ(view["paystackSecretMask"], "********");
  EXPECT_EQ(view["paypalSecretConfigured"], true);
  EXPECT_EQ(view["paypalSecretMask"], "********");
  // mspaceApiKey was never saved, so it is reported unset with an empty mask.
  EXPECT_EQ(view["mspaceApiKeyConfigured"], false);
  EXPECT_EQ(view["mspaceApiKeyMask"], "");
  EXPECT_EQ(view["syncPasskeyConfigured"], true);
  // The room passkey gets only a configured flag, with no mask and no value.
  EXPECT_FALSE(view.contains("syncPasskey"));
  // Credential fields inside a provider config are starred; the other fields are shown as stored.
  EXPECT_EQ(view["smsProviderConfig"].dump(),
            R"({"username":"shop","apiKey":"********","senderId":"SHOP"})");
  EXPECT_EQ(view["waProviderConfig"]["accessToken"], "********");
  // A provider config that was never saved is shown as an empty object.
  EXPECT_EQ(view["emailProviderConfig"], Json::object());
}

TEST_F(IntegrationSettingsTest, TheViewListsEveryKeyInOrderWithDefaults) {
  Json view = IntegrationsView(Json::object());
  // Comparing the whole dump pins every view key, its order and its default.
  EXPECT_EQ(view.dump(),
            R"({"paystackPublicKey":"","paystackSecretConfigured":false,"paystackSecretMask":"",)"
            R"("paystackCurrency":"KES","paypalClientId":"","paypalSecretConfigured":false,)"
            R"("paypalSecretMask":"","paypalMode":"live","mspaceEndpoint":")" +
                std::string(kBuiltInEndpoint) +
                R"(","mspaceApiKeyConfigured":false,"mspaceApiKeyMask":"","mspaceUsername":"",)"
                R"("mspaceSenderId":"","mspaceMethod":"POST_JSON","smsProvider":"mspace",)"
                R"("smsProviderConfig":{},"emailProvider":"resend","emailProviderConfig":{},)"
                R"("waProvider":"direct_wa","waProviderConfig":{},"defaultSmsChannel":"mspace",)"
                R"("defaultPrinter":"","modemPort":"","modemModel":"","simNetwork":"",)"
                R"("syncRoomCode":"","syncPasskeyConfigured":false,"cloudSyncEnabled":false,)"
                R"("lastCloudSyncAt":"","notificationsEnabled":true})");
}

TEST_F(IntegrationSettingsTest, AMaskedCredentialSentBackKeepsTheStoredOne) {
  Save(Json{{"smsProviderConfig", {{"username", "shop"}, {"apiKey", "at-key-abcdef9"}}}});
  Json edited = IntegrationsView(Stored())["smsProviderConfig"];
  edited["username"] = "shop2";
  // The view's starred apiKey comes back with the edited username. The starred value restores the
  // stored credential instead of overwriting it, even though the object as a whole replaces the
  // stored one.
  Save(Json{{"smsProviderConfig", edited}});
  EXPECT_EQ(Stored()["smsProviderConfig"].dump(),
            R"({"username":"shop2","apiKey":"at-key-abcdef9"})");

  edited["apiKey"] = "at-key-new-0001";
  // A real new value, unlike the stars, replaces the credential.
  Save(Json{{"smsProviderConfig", edited}});
  EXPECT_EQ(Stored()["smsProviderConfig"]["apiKey"], "at-key-new-0001");
}

}  // namespace
}  // namespace hrp
