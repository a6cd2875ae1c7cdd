// Every kind of secret the engine keeps, given through the API with a value nobody else would
// write, and then looked for everywhere it must not be: in any file under the installation and
// the backups (database, its write-ahead log, the suite's data files, message log, backup
// archives, exports), in the reply of every GET route, and in anything the engine writes to its
// standard output or error. Each value is also looked for as hexadecimal and as base64 at every
// byte alignment, the two ways a careless writer would "hide" it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "api/payroll_routes.h"
#include "security/security_fixture.h"
#include "suite/backup/backup_archive.h"

namespace hrp {
namespace {

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

std::string Hex(const std::string& bytes, const char* digits) {
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The forms a value takes when written plainly, as hex, or inside a base64 stream at any of the
// three byte alignments: the run of base64 groups made of the value's bytes alone.
std::vector<std::string> Forms(const std::string& secret) {
  std::vector<std::string> forms = {secret, Hex(secret, "0123456789abcdef"),
                                    Hex(secret, "0123456789ABCDEF")};
  for (size_t shift = 0; shift < 3; ++shift) {
    const std::string encoded = Base64(std::string(shift, 'A') + secret + "AAA");
    const size_t first = (shift + 2) / 3;            // first group free of the prefix
    const size_t end = (shift + secret.size()) / 3;  // groups before the suffix starts
    if (end > first) forms.push_back(encoded.substr(4 * first, 4 * (end - first)));
  }
  return forms;
}

// Sends the engine's standard output and error to a file for as long as it lives.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path) : path_(path) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), 1);
    dup2(fileno(file), 2);
    std::fclose(file);
  }
  ~CapturedOutput() { Restore(); }
  // Puts the streams back and gives what was written meanwhile.
  std::string Restore() {
    if (saved_out_ < 0) return text_;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
    text_ = testing::ReadFile(path_);
    return text_;
  }

 private:
  std::string path_;
  std::string text_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

using SecretsInClearTest = SecurityTest;

TEST_F(SecretsInClearTest, NoSecretIsKeptShownOrPrintedInTheClear) {
  // name -> value; every value is distinctive.
  std::map<std::string, std::string> secrets = {
      {"owner PIN", "86420975"},
      {"cashier PIN", "97531864"},
      {"Paystack secret key", "sk_live_QzPaystackSecret7731"},
      {"PayPal client secret", "QzPp8842917"},  // short: its mask must not give it away
      {"MSpace API key", "QzMspaceApiKey9953"},
      {"team sync passkey", "QzSyncPasskey1064"},
      {"SMS provider auth token", "QzSmsAuthToken2175"},
      {"e-mail provider API key", "QzEmailApiKey3286"},
      {"WhatsApp access token", "QzWaAccessToken4397"},
      {"backup password", "QzBackupPassword5408"},
      {"run-now backup password", "QzRunNowPassword6519"},
      {"sync passkey sent with a push", "QzPushPasskey7620"},
  };
  CapturedOutput output(base_ / "engine-output.txt");
  StartEngine();

  // Staff access on with PINs; two sessions.
  Json users = Json::array({
      Json{{"id", "usr-admin"},
           {"name", "Owner"},
           {"roleId", "admin"},
           {"pin", secrets["owner PIN"]}},
      Json{{"id", "usr-cash"},
           {"name", "Cashier"},
           {"roleId", "cashier"},
           {"pin", secrets["cashier PIN"]}},
  });
  HttpResult saved = Post("/api/quelvo/rbac/save", Json{{"enabled", true}, {"users", users}});
  EXPECT_EQ(saved.status, 200) << saved.body;
  const std::string owner = saved.json.value("token", "");
  HttpResult login =
      Post("/api/quelvo/rbac/login", Json{{"userId", "usr-cash"}, {"pin", secrets["cashier PIN"]}});
  const std::string cashier = login.json.value("token", "");
  secrets["cashier session token"] = cashier;
  EXPECT_EQ(
      Post("/api/quelvo/rbac/login", Json{{"userId", "usr-admin"}, {"pin", "00000000"}}).status,
      401);
  auto as_owner = [&](const std::string& path, Json body) {
    body["_qlvToken"] = owner;
    return Post(path, body);
  };

  // Every credential of the integration settings.
  HttpResult integrations = as_owner(
      "/api/quelvo/integrations",
      Json{{"paystackSecretKey", secrets["Paystack secret key"]},
           {"paystackPublicKey", "pk_live_public"},
           {"paypalClientId", "paypal-client"},
           {"paypalClientSecret", secrets["PayPal client secret"]},
           {"mspaceApiKey", secrets["MSpace API key"]},
           {"mspaceUsername", "payroll"},
           {"mspaceSenderId", "PAYROLL"},
           {"mspaceMethod", "GET"},  // the key travels in the URL path
           {"syncRoomCode", "ROOM42"},
           {"syncPasskey", secrets["team sync passkey"]},
           {"smsProvider", "twilio"},
           {"smsProviderConfig", Json{{"accountSid", "AC123"},
                                      {"authToken", secrets["SMS provider auth token"]},
                                      {"fromNumber", "+254700000000"}}},
           {"emailProvider", "resend"},
           {"emailProviderConfig",
            Json{{"apiKey", secrets["e-mail provider API key"]}, {"fromEmail", "hr@example.com"}}},
           {"waProvider", "meta_cloud"},
           {"waProviderConfig",
            Json{{"phoneNumberId", "1234"}, {"accessToken", secrets["WhatsApp access token"]}}}});
  EXPECT_EQ(integrations.status, 200) << integrations.body;
  EXPECT_EQ(as_owner("/api/quelvo/backup/config", Json{{"enabled", true},
                                                       {"passphrase", secrets["backup password"]},
                                                       {"remoteCloudEnabled", true},
                                                       {"cloudEmail", "owner@example.com"}})
                .status,
            200);

  // Use every secret: sends, payments, a backup (kept, uploaded, downloaded), a sync push.
  for (const char* channel : {"sms", "email", "whatsapp"}) {
    as_owner(
        "/api/quelvo/messaging/send",
        Json{{"channel", channel}, {"recipient", "0712345678"}, {"message", "Payslips are ready"}});
  }
  as_owner(
      "/api/quelvo/sms/send",
      Json{{"channel", "mspace"}, {"recipient", "0712345678"}, {"message", "Payslips are ready"}});
  as_owner("/api/quelvo/customer-paystack/charge",
           Json{{"phone", "0712345678"}, {"amount", 100}, {"email", "c@example.com"}});
  as_owner("/api/quelvo/customer-paypal/create", Json{{"amount", 100}});
  HttpResult backup = as_owner("/api/quelvo/backup/run-now",
                               Json{{"uploadToCloud", true},
                                    {"downloadBase64", true},
                                    {"passphrase", secrets["run-now backup password"]}});
  EXPECT_EQ(backup.status, 200) << backup.body;
  as_owner("/api/quelvo/backup/run-now", Json::object());  // with the stored password
  as_owner("/api/quelvo/backup/cloud/status", Json::object());
  as_owner(
      "/api/quelvo/sync/cloud-now",
      Json{{"syncRoomCode", "ROOM43"}, {"syncPasskey", secrets["sync passkey sent with a push"]}});
  as_owner("/api/quelvo/error-report", Json{{"message", "test"}});

  // Every GET route, as the owner: nothing but the owner's own token may come back.
  std::vector<std::pair<std::string, std::string>> replies;
  for (const auto& [method, path] : PayrollRouteList())
    if (method == "GET") replies.emplace_back(path, Call("GET", path, owner).body);
  for (const auto& [method, path] : manager().RegisteredRoutes()) {
    if (method != "GET") continue;
    const std::string full = "/api/quelvo/" + path;
    replies.emplace_back(full, Call("GET", full, owner).body);
  }
  const std::string archive = backup.json.value("fileName", "");
  replies.emplace_back("backup download",
                       Call("GET", "/api/quelvo/backup/download?file=" + archive, owner).body);
  // Without a session the open routes show nothing the engine holds.
  as_owner("/api/quelvo/support-ticket", Json{{"name", "Owner"},
                                              {"email", "o@example.com"},
                                              {"subject", "Help"},
                                              {"message", "Payroll question"}});
  HttpResult open_info = Send("GET", "/api/quelvo/info");
  replies.emplace_back("/api/quelvo/info without a session", open_info.body);
  replies.emplace_back("/api/quelvo/rbac/config without a session",
                       Send("GET", "/api/quelvo/rbac/config").body);
  const std::string printed = output.Restore();
  EXPECT_EQ(open_info.json["integrations"], Json::object());
  EXPECT_EQ(open_info.json["smsLogs"], Json::array());
  EXPECT_EQ(open_info.json["tickets"], Json::array());
  EXPECT_EQ(open_info.json["appName"], "HR & Payroll Management System");
  const Json owner_info = Call("GET", "/api/quelvo/info", owner).json;
  EXPECT_FALSE(owner_info["smsLogs"].empty());
  EXPECT_FALSE(owner_info["tickets"].empty());
  std::cout << printed;

  size_t files_read = 0;
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base_.path())) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().string()] = testing::ReadFile(entry.path().string());
    ++files_read;
  }
  EXPECT_TRUE(files.count(root_ + "data/hr_payroll.sqlite3"));
  EXPECT_TRUE(files.count(root_ + "data/quelvo_integrations.json"));
  EXPECT_TRUE(files.count(root_ + "data/quelvo_backup_config.json"));
  EXPECT_TRUE(files.count(root_ + "data/quelvo_rbac.json"));
  EXPECT_GE(files_read, 8u);
  // The secrets were really stored and used: sealed in their files, masked in the view, a
  // failed send in the message log, backups kept.
  EXPECT_NE(files[root_ + "data/quelvo_integrations.json"].find("QLVSEC1:"), std::string::npos);
  EXPECT_NE(files[root_ + "data/quelvo_backup_config.json"].find("QLVSEC1:"), std::string::npos);
  EXPECT_TRUE(files.count(root_ + "data/quelvo_sms_log.json"));
  const std::string info = Call("GET", "/api/quelvo/info", owner).body;
  EXPECT_NE(info.find("sk_li...7731"), std::string::npos) << info;

  // Inside the archives too, once opened with their passwords (a backup holds the data files
  // byte for byte, so their secrets must still be sealed there).
  int archives = 0;
  for (const auto& [path, content] : files) {
    if (std::filesystem::path(path).extension() != ".qlvbkp") continue;
    OpenedBackup opened = OpenBackup(content, secrets["run-now backup password"]);
    if (opened.archive.empty()) opened = OpenBackup(content, secrets["backup password"]);
    ASSERT_FALSE(opened.archive.empty()) << path << ": " << opened.error;
    files[path + " (opened)"] = opened.archive;
    ++archives;
  }
  EXPECT_GE(archives, 1);
  ASSERT_FALSE(archive.empty());
  EXPECT_GT(replies.back().second.size(), 100u);

  for (const auto& [name, secret] : secrets) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(secret.empty());
    for (const std::string& form : Forms(secret)) {
      for (const auto& [path, content] : files)
        EXPECT_EQ(content.find(form), std::string::npos) << "in the file " << path;
      for (const auto& [route, body] : replies)
        EXPECT_EQ(body.find(form), std::string::npos) << "in the reply of GET " << route;
      EXPECT_EQ(printed.find(form), std::string::npos) << "in the engine's output";
    }
  }
  // A mask may show the ends of a credential, but never as much as it hides.
  for (const char* name :
       {"Paystack secret key", "PayPal client secret", "MSpace API key", "SMS provider auth token",
        "e-mail provider API key", "WhatsApp access token"}) {
    const std::string& secret = secrets[name];
    for (const auto& [route, body] : replies) {
      size_t shown = 0;
      if (body.find(secret.substr(0, 5)) != std::string::npos) shown += 5;
      if (body.find(secret.substr(secret.size() - 4)) != std::string::npos) shown += 4;
      EXPECT_LE(shown * 2, secret.size()) << name << " in the reply of GET " << route;
    }
  }
  // The caller's own token comes back only where it was asked for: the staff access view.
  for (const auto& [route, body] : replies) {
    if (route == "/api/quelvo/rbac/config") continue;
    EXPECT_EQ(body.find(owner), std::string::npos) << route;
  }
}

}  // namespace
}  // namespace hrp
