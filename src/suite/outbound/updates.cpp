/*
 * Runs the vendor update check in a fixed order. It marks the state "checking", fetches and parses
 * the manifest, and records its version and notes. It then refreshes the interface script when its
 * signature verifies, and either settles on "up_to_date" or hands over to StageNewProgram.
 * StageNewProgram downloads, hashes and writes the hand-over script, and ends in
 * "ready_to_restart". Update state is touched only inside short Lock scopes on the manager's
 * recursive mutex, while network and file work runs between them.
 */
#include "suite/outbound/updates.h"

#include <openssl/evp.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/notifications.h"
#include "suite/outbound/update_signature.h"
#include "suite/outbound/vendor_service.h"

namespace hrp {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A version part: the whole text as a non-negative integer, else 0.
long long VersionPart(const std::vector<std::string>& parts, size_t index) {
  if (index >= parts.size()) return 0;
  const std::string& part = parts[index];
  long long value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Trailing text, a minus sign and overflow all give 0. For example, "7a" stops early, "-3" is
  // negative, and twenty nines give result_out_of_range.
  if (ec != std::errc() || end != part.data() + part.size() || part.empty() || value < 0) return 0;
  return value;
}

// Always gives at least one part. For example, "" gives one empty part and "1..2" gives "1", ""
// and "2", each empty part later counting as 0.
std::vector<std::string> VersionParts(const std::string& version) {
  std::string text = Trim(version);
  // Only one leading letter is removed, so "vv1" keeps "v1" as its first part, which counts as 0.
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

void SetStatus(TQuelvoManager& manager, const char* status) {
  // The mutex is recursive, so this also works when the caller already holds the lock.
  Lock guard(manager.lock());
  manager.update_state().status = status;
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Copies `from` over `to` through a temporary file beside it, so the interface never loads a
// half-copied script.
bool ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  const std::string temporary = to + ".part";
  // overwrite_existing lets a ".part" left by an earlier failed run be reused.
  std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing,
                             ec);
  // Renaming within the same folder replaces the target in one step on POSIX systems.
  if (!ec) std::filesystem::rename(temporary, to, ec);
  // A failed copy or rename leaves the previous script in place and removes the partial copy.
  if (ec) RemoveFile(temporary);
  return !ec;
}

// Refreshes ui/quelvo-shell.js when the manifest publishes a signed script that differs from it.
void RefreshShellScript(TQuelvoManager& manager, const Json& manifest,
                        const UpdateCheckOptions& options) {
  const std::string url = Trim(TextMember(manifest, "live_shell_url"));
  const std::string sha = ToLowerAscii(Trim(TextMember(manifest, "live_shell_sha256")));
  const std::string signature = Trim(TextMember(manifest, "live_shell_sig"));
  if (url.empty() || sha.empty() || signature.empty()) return;
  // The signature is checked against the manifest's hash before any download, so an unsigned or
  // wrongly signed entry never causes a fetch.
  if (!VerifyShellSignature(sha, signature)) return;

  const std::string ui_folder = manager.root_folder() + "ui/";
  const std::string installed = ui_folder + kShellScriptName;
  std::error_code ec;
  // An installed script that already hashes to the signed value is not downloaded again.
  if (std::filesystem::is_regular_file(installed, ec) && FileSha256Hex(installed) == sha) return;
  if (!IsAllowedDownloadUrl(url)) return;

  const std::string download = manager.UpdatesFolder() + kShellDownloadName;
  // The downloaded bytes must hash to the signed value, so a file altered in transit is never
  // installed.
  if (HttpDownload(url, download, options.limits) && FileSha256Hex(download) == sha) {
    Lock guard(manager.lock());
    std::filesystem::create_directories(ui_folder, ec);
    ReplaceFile(download, installed);
  }
  // Runs on every path, including after a successful copy, so the temporary download never stays
  // behind.
  RemoveFile(download);
}

// Downloads, verifies and stages the newer program; sets the status it ends in.
void StageNewProgram(TQuelvoManager& manager, const Json& manifest, const std::string& latest,
                     const UpdateCheckOptions& options) {
  const std::string url = Trim(TextMember(manifest, "binary_update_url"));
  const std::string sha = ToLowerAscii(Trim(TextMember(manifest, "binary_sha256")));
  // Without a download there is nothing to wait for: "checking" would never end.
  if (url.empty() || !IsAllowedDownloadUrl(url)) return SetStatus(manager, "up_to_date");

  SetStatus(manager, "downloading");
  const std::string staged = StagedProgramPath(manager, latest);
  if (!HttpDownload(url, staged, options.limits)) return SetStatus(manager, "up_to_date");
  // An empty manifest hash is refused because FileSha256Hex also gives empty for an unreadable
  // file, and two empties would otherwise match.
  if (sha.empty() || FileSha256Hex(staged) != sha) {
    RemoveFile(staged);
    return SetStatus(manager, "up_to_date");
  }
  // The script waits for the process named in this plan, so the plan must describe the process
  // that will exit at restart.
  const std::string script =
      WriteUpdateScript(manager.UpdatesFolder(), options.program_plan(staged));
  if (script.empty()) {
    RemoveFile(staged);
    return SetStatus(manager, "up_to_date");
  }
  {
    // Path and status are set under one lock, so a reader never sees "ready_to_restart" without a
    // script path.
    Lock guard(manager.lock());
    manager.update_state().staged_update_path = script;
    manager.update_state().status = "ready_to_restart";
  }
  Notify(manager, manager.app_name() + " Update Ready (v" + latest + ")",
         "Verified update downloaded in background. Restart anytime to apply.", false, "update");
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  const std::vector<std::string> left = VersionParts(a);
  const std::vector<std::string> right = VersionParts(b);
  // Stops at the first part that differs. "1.2.3-beta" has the third part "3-beta", which counts
  // as 0, so it compares older than "1.2.1".
  for (size_t i = 0; i < 3; ++i) {
    long long x = VersionPart(left, i);
    long long y = VersionPart(right, i);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::string StagedProgramPath(const TQuelvoManager& manager, const std::string& version) {
  std::string safe_version;
  for (char c : version) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    // For example, "1.2/../x" becomes "1.2_.._x"; with no "/" left, the path stays inside the
    // updates folder.
    safe_version += keep ? c : '_';
  }
  return manager.UpdatesFolder() + manager.app_slug() + "_" + safe_version + "_" +
         manager.PlatformName() + ".bin";
}

bool IsAllowedDownloadUrl(const std::string& url) {
  const std::string lower = ToLowerAscii(Trim(url));
  // Any https URL longer than its bare scheme passes.
  if (StartsWith(lower, "https://")) return lower.size() > 8;
  if (!StartsWith(lower, "http://")) return false;
  std::string authority = lower.substr(7);
  size_t end = authority.find_first_of("/?#");
  if (end != std::string::npos) authority.resize(end);
  if (authority == "127.0.0.1") return true;
  if (!StartsWith(authority, "127.0.0.1:")) return false;
  const std::string port = authority.substr(10);
  return !port.empty() && DigitsOnly(port) == port;
}

std::string FileSha256Hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
  // Hashes in 64 KiB blocks, so a large program file is never held whole in memory.
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0)
      EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount()));
  }
  // bad() marks a read error. The normal end of file sets eof and fail but not bad, so a fully
  // read file still gets its hash.
  if (in.bad()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return "";
  return ToLowerAscii(HexUpper(digest, size));
}

void RunUpdateCheck(TQuelvoManager& manager, const UpdateCheckOptions& options) {
  {
    Lock guard(manager.lock());
    TUpdateState& state = manager.update_state();
    // A staged update waiting for restart is kept, and the check returns without a request, so
    // repeated checks never download it again.
    if (state.status == "ready_to_restart" && !state.staged_update_path.empty()) return;
    state.status = "checking";
  }
  JsonReply reply = RequestJson("GET", UpdateManifestUrl(manager.app_slug()), "", options.limits);
  std::optional<Json> manifest = reply.success ? ParseJson(reply.body) : std::nullopt;
  if (!manifest || !manifest->is_object()) {
    // No reply, or one that is no manifest (a proxy's page): either way no news of updates.
    Lock guard(manager.lock());
    // Only a status still at "checking" becomes "offline".
    if (manager.update_state().status == "checking") manager.update_state().status = "offline";
    return;
  }

  const std::string latest =
      Trim(TextMember(*manifest, "latest_version", TQuelvoManager::kVersion));
  {
    Lock guard(manager.lock());
    manager.update_state().latest_version = latest;
    manager.update_state().release_notes = TextMember(*manifest, "release_notes");
  }
  // The script refresh runs whether or not a newer program is published.
  RefreshShellScript(manager, *manifest, options);
  if (CompareVersions(latest, TQuelvoManager::kVersion) <= 0)
    return SetStatus(manager, "up_to_date");
  StageNewProgram(manager, *manifest, latest, options);
}

}  // namespace hrp
