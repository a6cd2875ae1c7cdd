// The remote cloud vault: uploads made by backup runs, and the list, restore and delete routes.
// Copies travel exactly as written to disk (already sealed), so the vault never sees the password
// or the records; each call proves the caller knows the password with a digest of it.
#include <unistd.h>

#include <cstdlib>

#include "suite/backup/backup_encoding.h"
#include "suite/backup/backup_service.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/http_client.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

// Shared with the vault service; changing it would lock every owner out of the copies already
// stored there.
constexpr char kVaultProofLabel[] = "QLV-CLOUD-VAULT-V1|";
// A change to the label's length fails the build.
static_assert(sizeof kVaultProofLabel - 1 == 19);

// An unset variable and a whitespace-only value both come back as an empty string.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? Trim(value) : "";
}

// How this computer is named in the vault's list of copies.
std::string DeviceName() {
  // Environment variables first, then gethostname. The buffer is zeroed and one byte is held back,
  // so the name stays terminated even when truncated; the fixed fallback keeps device_name
  // non-empty.
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    std::string name = Env(variable);
    if (!name.empty()) return name;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && !Trim(host).empty()) return Trim(host);
  return "Linux PC";
}

// The vault's status and body pass through unchanged, so its own JSON errors reach the caller.
// Example: status 0 becomes 502.
SuiteReply VendorReply(const HttpResult& result) {
  SuiteReply reply;
  // A transfer that ended without a status line is the vault failing, not an answer.
  reply.status = result.status > 0 ? result.status : 502;
  reply.body = result.body;
  return reply;
}

}  // namespace

std::string TBackupService::VaultProof(const std::string& cloud_email,
                                       const std::string& password) const {
  std::string identity = ToLowerAscii(Trim(cloud_email));
  if (identity.empty()) identity = ToLowerAscii(manager_.machine_id());
  return Sha256Hex(std::string(kVaultProofLabel) + manager_.app_slug() + "|" + identity + "|" +
                   Trim(password));
}

namespace {

// The body every vault call starts with; the proof only when there is a password to prove.
Json VaultBody(const TBackupService& service, const TQuelvoManager& manager,
               const std::string& email, const std::string& password) {
  Json body = Json::object();
  // The e-mail is sent as given, even blank; only the proof switches to the machine id when it is
  // blank.
  body["email"] = email;
  body["machine_id"] = manager.machine_id();
  // Length is counted in UTF-8 characters, not bytes; a shorter password sends no proof at all.
  if (Utf8Length(Trim(password)) >= kMinPasswordChars)
    body["vault_proof"] = service.VaultProof(email, password);
  return body;
}

HttpResult PostToVault(const TQuelvoManager& manager, const std::string& path, const Json& body) {
  // Example: the upload goes to the base URL + "/api/suite/" + slug + "/cloud-backup/upload".
  std::string url = CloudVaultBaseUrl() + "/api/suite/" + manager.app_slug() + path;
  return HttpRequest("POST", url, DumpJson(body), "application/json", "application/json");
}

}  // namespace

TCloudUpload TBackupService::UploadCloudCopy(const std::string& file_name,
                                             const std::string& cloud_email,
                                             const std::string& password,
                                             const std::string& copy_bytes) {
  const std::string email = ToLowerAscii(Trim(cloud_email));
  Json body = VaultBody(*this, manager_, email, password);
  body["filename"] = file_name;
  body["device_name"] = DeviceName();
  body["app_version"] = TQuelvoManager::kVersion;
  body["backup_base64"] = Base64Encode(copy_bytes);
  HttpResult result = PostToVault(manager_, "/cloud-backup/upload", body);

  TCloudUpload upload;
  // success false means no HTTP exchange completed. Uploads only start after the device copy is
  // written, which is why the message can say it is saved.
  if (!result.success) {
    upload.error =
        "Could not connect to Remote Cloud right now. Your backup is still saved safely on this "
        "device.";
    return upload;
  }
  std::optional<Json> reply = ParseJson(result.body);
  bool is_object = reply && reply->is_object();
  // Success needs all three: a 2xx status, a JSON object, and ok true in it; a 200 with any other
  // body is a failure.
  if (result.status >= 200 && result.status <= 299 && is_object &&
      BoolMember(*reply, "ok", false)) {
    upload.ok = true;
    return upload;
  }
  // Example: a 413 with a non-JSON body gives "Remote Cloud upload did not complete (code 413).".
  std::string error = is_object ? Trim(TextMember(*reply, "error")) : "";
  upload.error = !error.empty() ? error
                                : "Remote Cloud upload did not complete (code " +
                                      std::to_string(result.status) + ").";
  return upload;
}

namespace {

// The e-mail and password of a cloud route: the body's, else the stored ones.
void CloudCredentials(const TQuelvoManager& manager, const Json& body, std::string& email,
                      std::string& password) {
  // E-mail and password fall back to the stored values independently; the configuration is read
  // only when one of them is blank.
  email = ToLowerAscii(Trim(TextMember(body, "cloudEmail")));
  password = Trim(TextMember(body, "passphrase"));
  if (!email.empty() && !password.empty()) return;
  TBackupConfig config = LoadBackupConfig(manager);
  if (email.empty()) email = ToLowerAscii(Trim(config.cloud_email));
  if (password.empty()) password = Trim(config.passphrase);
}

}  // namespace

SuiteReply TBackupService::CloudBackupStatus(const Json& body) {
  std::string email, password;
  CloudCredentials(manager_, body, email, password);
  HttpResult result =
      PostToVault(manager_, "/cloud-backup/status", VaultBody(*this, manager_, email, password));
  if (!result.success) {
    SuiteReply reply;
    SendSuiteError(reply, 503,
                   "Could not connect to Remote Cloud right now. Check your internet connection.");
    return reply;
  }
  return VendorReply(result);
}

SuiteReply TBackupService::RestoreCloudBackup(const Json& body) {
  SuiteReply reply;
  const std::string backup_id = Trim(TextMember(body, "backupId"));
  if (backup_id.empty()) {
    SendSuiteError(reply, 422, "Select a Remote Cloud backup to restore.");
    return reply;
  }
  std::string email, password;
  CloudCredentials(manager_, body, email, password);
  // The same minimum as in VaultBody, so a restore that reaches the vault always carries a proof.
  if (Utf8Length(password) < kMinPasswordChars) {
    SendSuiteError(reply, 422,
                   "Enter your Backup Password (at least 4 characters) to unlock and restore this "
                   "cloud backup.");
    return reply;
  }
  Json request = VaultBody(*this, manager_, email, password);
  // The download is then read as a JSON object holding backup_base64.
  request["as_json"] = true;
  HttpResult result =
      PostToVault(manager_, "/cloud-backup/download/" + UrlEncode(backup_id), request);
  if (!result.success) {
    SendSuiteError(reply, 503,
                   "Could not download backup from Remote Cloud. Check your internet connection.");
    return reply;
  }
  // A non-2xx vault answer is passed through unchanged.
  if (result.status < 200 || result.status > 299) return VendorReply(result);
  std::optional<Json> download = ParseJson(result.body);
  if (!download || !download->is_object()) {
    SendSuiteError(reply, 502, "Could not read Remote Cloud backup.");
    return reply;
  }
  const std::string copy_base64 = Trim(TextMember(*download, "backup_base64"));
  if (copy_base64.empty()) {
    SendSuiteError(reply, 404, "Remote Cloud backup copy was empty.");
    return reply;
  }
  // Hands the copy to the ordinary restore path, as a backup/restore body would, with the password
  // that proved ownership.
  Json restore = Json::object();
  restore["dataBase64"] = copy_base64;
  restore["passphrase"] = password;
  return RestoreBackup(restore);
}

// Unlike restore, there is no password check here; with a short password VaultBody simply sends no
// proof.
SuiteReply TBackupService::DeleteCloudBackup(const Json& body) {
  SuiteReply reply;
  const std::string backup_id = Trim(TextMember(body, "backupId"));
  if (backup_id.empty()) {
    SendSuiteError(reply, 422, "Missing backup ID.");
    return reply;
  }
  std::string email, password;
  CloudCredentials(manager_, body, email, password);
  HttpResult result = PostToVault(manager_, "/cloud-backup/delete/" + UrlEncode(backup_id),
                                  VaultBody(*this, manager_, email, password));
  if (!result.success) {
    SendSuiteError(reply, 503, "Could not connect to Remote Cloud right now.");
    return reply;
  }
  return VendorReply(result);
}

}  // namespace hrp
