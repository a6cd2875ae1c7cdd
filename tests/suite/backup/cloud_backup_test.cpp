// The remote cloud vault against a fake vault service: what each call sends (identity, proof,
// the copy as written to disk), and how its replies and failures reach the user.
#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "fakes/fake_http_server.h"
#include "suite/backup/backup_files.h"

namespace hrp {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedReply;

// Every vault call goes to a subpath of this path on the fake server.
constexpr char kVaultPath[] = "/api/suite/hr-payroll-system/cloud-backup";

class CloudBackupTest : public BackupServiceTest {
 protected:
  std::string Path(const std::string& rest) const { return kVaultPath + rest; }
  // Parsing with exceptions off gives a discarded value instead of throwing when the recorded body
  // is not JSON.
  Json LastBody() const { return Json::parse(vault_.last_request().body, nullptr, false); }
  // The proof is the SHA-256 hex of a fixed prefix, the slug, an identity and the password joined
  // by |. The tests below expect the identity to be the lower-cased email or, when there is none,
  // the lower-cased machine id.
  std::string ProofFor(const std::string& identity, const std::string& password) const {
    return Sha256Hex("QLV-CLOUD-VAULT-V1|hr-payroll-system|" + identity + "|" + password);
  }
  // A copy of this installation's records, sealed with the password.
  std::string MakeCopy() {
    testing::WriteFile(DataPath("quelvo_rbac.json"), R"({"from":"backup"})");
    TRunBackupRequest request;
    request.passphrase = kPassword;
    request.want_bytes = true;
    Json run = Body(service_->RunBackup(request));
    testing::WriteFile(DataPath("quelvo_rbac.json"), R"({"from":"live"})");
    return *Base64Decode(run["dataBase64"].get<std::string>());
  }

  FakeHttpServer vault_;
  // The URL given to the service ends in a slash, and requests must still arrive at exactly the
  // paths registered below.
  ScopedEnv vault_url_{"QUELVO_CLOUD_VAULT_URL", vault_.base_url() + "/"};
};

// With no email the proof uses the lower-cased machine id, while the body's machine_id field is
// sent as is.
TEST_F(CloudBackupTest, UploadWithoutAnEmailProvesWithTheMachineId) {
  vault_.Reply("POST", Path("/upload"), ScriptedReply::Json(R"({"ok":true,"id":"c-1"})"));
  TRunBackupRequest request;
  request.passphrase = " " + std::string(kPassword) + " ";
  request.upload = true;
  Json run = Body(service_->RunBackup(request));

  const std::string name = BackupCopyName(kSlug, kFixedNow);
  EXPECT_EQ(run["status"], "ok");
  EXPECT_EQ(run["cloudSaved"], true);
  EXPECT_EQ(run["message"], "Backup saved safely to Device & Remote Cloud (" + name + ").");
  // Exactly one request reaches the vault during the run.
  ASSERT_EQ(vault_.request_count(), 1u);
  testing::RecordedRequest sent = vault_.last_request();
  EXPECT_EQ(sent.path, Path("/upload"));
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  Json body = LastBody();
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  // The order of the keys in the upload body is checked as well as their values.
  EXPECT_EQ(keys, (std::vector<std::string>{"email", "machine_id", "vault_proof", "filename",
                                            "device_name", "app_version", "backup_base64"}));
  EXPECT_EQ(body["email"], "");
  EXPECT_EQ(body["machine_id"], manager_->machine_id());
  EXPECT_EQ(body["vault_proof"], ProofFor(ToLowerAscii(manager_->machine_id()), kPassword));
  EXPECT_EQ(body["filename"], name);
  EXPECT_FALSE(body["device_name"].get<std::string>().empty());
  EXPECT_EQ(body["app_version"], "1.2.0");
  // The uploaded bytes are the local file's bytes, so the vault holds the same copy as the device.
  EXPECT_EQ(body["backup_base64"], Base64Encode(testing::ReadFile(BackupsFolder() + "/" + name)));
  // Only a successful upload records a cloud backup time.
  EXPECT_EQ(LoadBackupConfig(*manager_).last_cloud_backup_at, FormatLocalTimestamp(kFixedNow));
}

TEST_F(CloudBackupTest, UploadWithTheStoredEmailAndADriveFolder) {
  vault_.Reply("POST", Path("/upload"), ScriptedReply::Json(R"({"ok":true})"));
  ASSERT_EQ(service_
                ->SaveBackupConfig({{"remoteCloudEnabled", true},
                                    {"cloudEmail", "Owner@Example.com"},
                                    {"networkFolder", base_ / "drive"},
                                    {"passphrase", kPassword}})
                .status,
            200);
  Json run = Body(Run(""));
  // The message lists every place the copy landed, and the email stored with upper-case letters is
  // lower-cased in both the body and the proof.
  EXPECT_EQ(run["message"], "Backup saved safely to Device, Your Drive & Remote Cloud (" +
                                BackupCopyName(kSlug, kFixedNow) + ").");
  EXPECT_EQ(LastBody()["email"], "owner@example.com");
  EXPECT_EQ(LastBody()["vault_proof"], ProofFor("owner@example.com", kPassword));
}

// ok false, an error text, a body that is not JSON and an error status with ok true all end as a
// warning. The vault's trimmed error text is shown when present, otherwise the status code.
TEST_F(CloudBackupTest, FailedUploadIsAWarningThatKeepsTheLocalCopy) {
  const std::string name = BackupCopyName(kSlug, kFixedNow);
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string error;
  } cases[] = {
      {"200 with ok false", ScriptedReply::Json(R"({"ok":false})"),
       "Remote Cloud upload did not complete (code 200)."},
      {"error text", ScriptedReply::Json(R"({"ok":false,"error":"  Vault is full.  "})", 507),
       "Vault is full."},
      {"not JSON", ScriptedReply::Text("Bad gateway", 502),
       "Remote Cloud upload did not complete (code 502)."},
      {"ok but an error status", ScriptedReply::Json(R"({"ok":true})", 500),
       "Remote Cloud upload did not complete (code 500)."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    vault_.ReplyOnce("POST", Path("/upload"), row.reply);
    TRunBackupRequest request;
    request.passphrase = kPassword;
    request.upload = true;
    Json run = Body(service_->RunBackup(request));
    EXPECT_EQ(run["status"], "warning");
    EXPECT_EQ(run["cloudSaved"], false);
    EXPECT_EQ(run["cloudError"], row.error);
    EXPECT_EQ(run["message"],
              "Backup saved safely on this device (" + name + "). Remote Cloud note: " + row.error);
  }
  // Every case ran at the same fixed time, so one local file remains and the cloud backup time
  // stays empty.
  EXPECT_EQ(FilesIn(BackupsFolder()), std::set<std::string>{name});
  EXPECT_EQ(LoadBackupConfig(*manager_).last_cloud_backup_at, "");
}

// A failed connection puts a fixed note in cloudError while the run still answers 200.
TEST_F(CloudBackupTest, UnreachableVaultIsANoteNotAFailure) {
  ScopedEnv closed("QUELVO_CLOUD_VAULT_URL", "http://127.0.0.1:9");
  TRunBackupRequest request;
  request.passphrase = kPassword;
  request.upload = true;
  SuiteReply reply = service_->RunBackup(request);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(Body(reply)["cloudError"],
            "Could not connect to Remote Cloud right now. Your backup is still saved safely on "
            "this device.");
}

// The vault's status and body are passed straight through. A three-character password sends no
// proof, the stored password is used when none is given, and an unreachable vault gives 503.
TEST_F(CloudBackupTest, StatusPassesTheVaultReplyThroughAndProvesOnlyWithAPassword) {
  vault_.Reply("POST", Path("/status"), ScriptedReply::Json(R"({"ok":true,"backups":[]})", 207));
  SuiteReply reply =
      service_->CloudBackupStatus({{"cloudEmail", " Owner@Example.COM "}, {"passphrase", "abc"}});
  EXPECT_EQ(reply.status, 207);
  EXPECT_EQ(reply.body, R"({"ok":true,"backups":[]})");
  EXPECT_EQ(LastBody(),
            (Json{{"email", "owner@example.com"}, {"machine_id", manager_->machine_id()}}));

  SetPassword();
  service_->CloudBackupStatus(Json::object());
  EXPECT_EQ(LastBody()["email"], "");
  EXPECT_EQ(LastBody()["vault_proof"], ProofFor(ToLowerAscii(manager_->machine_id()), kPassword));

  ScopedEnv closed("QUELVO_CLOUD_VAULT_URL", "http://127.0.0.1:9");
  reply = service_->CloudBackupStatus(Json::object());
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(Error(reply),
            "Could not connect to Remote Cloud right now. Check your internet connection.");
}

TEST_F(CloudBackupTest, RestoreDownloadsByIdAndUnlocksWithThePassword) {
  const std::string copy = MakeCopy();
  // The id travels as one percent-encoded path segment; the fake server records it decoded.
  vault_.Reply(
      "POST", Path("/download/c 1/2"),
      ScriptedReply::Json(Json{{"ok", true}, {"backup_base64", Base64Encode(copy)}}.dump()));

  // The copy is downloaded even with a wrong password; the 403 comes from unsealing it, and the
  // live rbac file is left untouched.
  SuiteReply wrong =
      service_->RestoreCloudBackup({{"backupId", " c 1/2 "}, {"passphrase", "Wrong-pass"}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(Error(wrong), "Incorrect backup password or damaged backup file.");
  // The id was trimmed before being placed in the path.
  EXPECT_EQ(vault_.last_request().path, Path("/download/c 1/2"));
  Json sent = LastBody();
  // The download request carries as_json true and a proof built from the given password, even a
  // wrong one.
  EXPECT_EQ(sent["as_json"], true);
  EXPECT_EQ(sent["vault_proof"], ProofFor(ToLowerAscii(manager_->machine_id()), "Wrong-pass"));
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_rbac.json")), R"({"from":"live"})");

  SuiteReply right =
      service_->RestoreCloudBackup({{"backupId", "c 1/2"}, {"passphrase", kPassword}});
  EXPECT_EQ(right.status, 200) << right.body;
  // After the right password, the rbac file holds the copy's text.
  EXPECT_EQ(testing::ReadFile(DataPath("quelvo_rbac.json")), R"({"from":"backup"})");
}

// A blank id and a short password are refused with 422. A vault error is passed on with its own
// status and body, a reply that is not JSON gives 502, and a blank backup_base64 gives 404.
TEST_F(CloudBackupTest, RestoreRefusalsAndVaultFailures) {
  vault_.Reply("POST", Path("/download/gone"),
               ScriptedReply::Json(R"({"error":"No such copy"})", 404));
  vault_.Reply("POST", Path("/download/garbled"), ScriptedReply::Text("<html>oops</html>"));
  vault_.Reply("POST", Path("/download/empty"), ScriptedReply::Json(R"({"backup_base64":"  "})"));
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string body_text;  // the whole reply body
  } cases[] = {
      {"no id",
       {{"backupId", "  "}, {"passphrase", kPassword}},
       422,
       R"({"ok":false,"error":"Select a Remote Cloud backup to restore."})"},
      {"short password",
       {{"backupId", "gone"}, {"passphrase", "abc"}},
       422,
       R"({"ok":false,"error":"Enter your Backup Password (at least 4 characters) to unlock and )"
       R"(restore this cloud backup."})"},
      {"vault refusal passed on",
       {{"backupId", "gone"}, {"passphrase", kPassword}},
       404,
       R"({"error":"No such copy"})"},
      {"not JSON",
       {{"backupId", "garbled"}, {"passphrase", kPassword}},
       502,
       R"({"ok":false,"error":"Could not read Remote Cloud backup."})"},
      {"empty copy",
       {{"backupId", "empty"}, {"passphrase", kPassword}},
       404,
       R"({"ok":false,"error":"Remote Cloud backup copy was empty."})"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    SuiteReply reply = service_->RestoreCloudBackup(row.body);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body_text);
  }
  // A connection failure on restore gives 503, with a message of its own.
  ScopedEnv closed("QUELVO_CLOUD_VAULT_URL", "http://127.0.0.1:9");
  SuiteReply reply = service_->RestoreCloudBackup({{"backupId", "x"}, {"passphrase", kPassword}});
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(Error(reply),
            "Could not download backup from Remote Cloud. Check your internet connection.");
}

// Delete trims the id into the path and passes the vault's reply through. A three-character
// password adds no proof, a missing id is refused with 422, and a connection failure gives 503.
TEST_F(CloudBackupTest, DeleteSendsTheIdAndPassesTheVaultReplyThrough) {
  vault_.Reply("POST", Path("/delete/c-9"), ScriptedReply::Json(R"({"ok":true,"deleted":1})"));
  SuiteReply reply = service_->DeleteCloudBackup({{"backupId", " c-9 "}, {"passphrase", "abc"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true,"deleted":1})");
  EXPECT_FALSE(LastBody().contains("vault_proof")) << "no proof from a 3-character password";

  reply = service_->DeleteCloudBackup({{"passphrase", kPassword}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(Error(reply), "Missing backup ID.");

  ScopedEnv closed("QUELVO_CLOUD_VAULT_URL", "http://127.0.0.1:9");
  reply = service_->DeleteCloudBackup({{"backupId", "c-9"}});
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(Error(reply), "Could not connect to Remote Cloud right now.");
}

}  // namespace
}  // namespace hrp
