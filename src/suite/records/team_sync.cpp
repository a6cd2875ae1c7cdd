#include "suite/records/team_sync.h"

#include <exception>
#include <mutex>

#include "format/clock.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/request_gate.h"
#include "suite/core/suite_host.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/integration_settings.h"
#include "suite/outbound/vendor_service.h"

namespace hrp {
namespace {

constexpr const char* kSuitePrefix = "/api/quelvo/";

bool Is2xx(int status) { return status >= 200 && status <= 299; }

// Characters, not bytes: a code typed with accented letters is as long as it looks.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Sends one action to this engine in process: suite paths through the suite (gate included, as
// an interface request would meet it), every other API path through the payroll routes. With a
// session token the payroll paths meet the gate too, as that session; the token goes first in the
// query so a token written into the action itself is never the one checked.
int SendAction(TQuelvoManager& manager, const TSuiteHost& host, const std::string& method,
               const std::string& target, const std::string& body,
               const std::string* session_token) {
  const size_t question = target.find('?');
  const std::string path = target.substr(0, question);
  std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  if (session_token) query = "_qlv_tok=" + *session_token + (query.empty() ? "" : "&" + query);
  const SuiteRequest request{method, path, query, body};
  if (StartsWith(path, kSuitePrefix)) {
    SuiteReply reply;
    if (!manager.HandleRequest(request, reply)) return 404;
    return reply.status;
  }
  if (session_token) {
    SuiteReply refusal;
    if (RefusedByStaffAccessGate(manager, request, refusal)) return refusal.status;
  }
  if (!host.dispatch_payroll) return 0;
  std::string reply_body;
  return host.dispatch_payroll(method, path, body, reply_body);
}

Json PushBody(TQuelvoManager& manager, const std::string& code, const std::string& passkey,
              bool consume_queue, const Json& state) {
  Json body = Json::object();
  body["room_code"] = code;
  body["passkey"] = passkey;
  body["machine_id"] = manager.machine_id();
  body["consume_queue"] = consume_queue;
  body["state"] = state;
  return body;
}

}  // namespace

std::optional<Json> ReadLocalState(const TSuiteHost& host) {
  if (!host.build_state) return std::nullopt;
  std::string text;
  try {
    text = host.build_state();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (Trim(text).empty()) return std::nullopt;
  return ParseJson(text);
}

int ReplaySyncActions(TQuelvoManager& manager, const TSuiteHost& host, const Json& actions,
                      const std::string* session_token) {
  if (!actions.is_array()) return 0;
  int applied = 0;
  for (const Json& action : actions) {
    if (!action.is_object()) continue;
    const std::string path = Trim(TextMember(action, "path"));
    if (path.empty() || !StartsWith(path, "/api/") || StartsWith(path, "/api/quelvo/sync/"))
      continue;
    const std::string method = ToUpperAscii(Trim(TextMember(action, "method", "POST")));
    std::string body = "{}";
    auto it = action.find("body");
    if (it != action.end() && it->is_object()) body = DumpJson(*it);
    if (it != action.end() && it->is_string()) body = it->get<std::string>();
    // A refused action (4xx, 5xx) changed nothing here, so it must not be reported as merged.
    if (Is2xx(
            SendAction(manager, host, method.empty() ? "POST" : method, path, body, session_token)))
      ++applied;
  }
  return applied;
}

void RunCloudExchange(TQuelvoManager& manager, const TSuiteHost& host, const Json& request,
                      SuiteReply& reply) {
  const std::string sent_code = Trim(TextMember(request, "syncRoomCode"));
  const std::string sent_passkey = Trim(TextMember(request, "syncPasskey"));
  std::string code;
  std::string passkey;
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    Json settings = LoadIntegrations(manager);
    code = ToUpperAscii(sent_code.empty() ? Trim(TextMember(settings, "syncRoomCode")) : sent_code);
    passkey = sent_passkey.empty() ? Trim(TextMember(settings, "syncPasskey")) : sent_passkey;
  }
  if (CharacterCount(code) < 4 || CharacterCount(passkey) < 4)
    return SendSuiteError(reply, 422,
                          "Enter your Team Sync Code and Team Sync Password (at least 4 "
                          "characters each) first.");
  std::optional<Json> state = ReadLocalState(host);
  if (!state)
    return SendSuiteError(reply, 500, "Could not read local application state for cloud sync.");

  const std::string push_url = CloudSyncPushUrl(manager.app_slug());
  HttpResult pushed = VendorPostJson(push_url, PushBody(manager, code, passkey, true, *state));
  if (!pushed.success)
    return SendSuiteError(
        reply, 502,
        "Could not connect to Quelvo Cloud Sync. Please check your internet connection.");
  std::optional<Json> answer = ParseJson(pushed.body);
  if (!answer || !answer->is_object())
    return SendSuiteError(reply, 502, "Could not complete Cloud Sync right now. Please try again.");
  if (!BoolMember(*answer, "ok", false))
    return SendSuiteJson(reply, *answer, pushed.status >= 400 ? pushed.status : 422);

  int applied = 0;
  auto queued = answer->find("queued_actions");
  if (queued != answer->end() && queued->is_array() && !queued->empty()) {
    applied = ReplaySyncActions(manager, host, *queued);
    if (applied > 0) {
      // The vendor already emptied the queue; a lost second push only delays the fresh state
      // until the next sync.
      if (std::optional<Json> fresh = ReadLocalState(host))
        VendorPostJson(push_url, PushBody(manager, code, passkey, false, *fresh));
    }
  }

  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    Json settings = LoadIntegrations(manager);
    settings["syncRoomCode"] = code;
    if (!sent_passkey.empty()) settings["syncPasskey"] = sent_passkey;
    settings["lastCloudSyncAt"] = LocalTimestamp();
    // The exchange itself succeeded; a settings file that cannot be written only means the
    // codes are asked for again next time.
    SaveIntegrations(manager, settings);
  }
  Json out = Json::object();
  out["ok"] = true;
  out["roomCode"] = code;
  out["appliedMobileActions"] = applied;
  out["syncedAt"] = LocalTimestamp().substr(11);
  out["message"] =
      "Cloud Sync completed (" + std::to_string(applied) + " mobile action(s) merged).";
  SendSuiteJson(reply, out);
}

void AutomaticCloudSync(TQuelvoManager& manager, const TSuiteHost& host) {
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    Json settings = LoadIntegrations(manager);
    if (!BoolMember(settings, "cloudSyncEnabled", false)) return;
    if (CharacterCount(Trim(TextMember(settings, "syncRoomCode"))) < 4 ||
        CharacterCount(Trim(TextMember(settings, "syncPasskey"))) < 4)
      return;
  }
  SuiteReply discarded;
  RunCloudExchange(manager, host, Json::object(), discarded);
}

void SyncExportRoute(TQuelvoManager& manager, const TSuiteHost& host, SuiteReply& reply) {
  Json out = Json::object();
  out["ok"] = true;
  out["appSlug"] = manager.app_slug();
  out["appName"] = manager.app_name();
  out["version"] = TQuelvoManager::kVersion;
  out["machineId"] = manager.machine_id();
  out["exportedAt"] = LocalTimestamp();
  if (std::optional<Json> state = ReadLocalState(host)) out["state"] = *state;
  SendSuiteJson(reply, out);
}

void SyncImportRoute(TQuelvoManager& manager, const TSuiteHost& host, const SuiteCall& call,
                     SuiteReply& reply) {
  // The sender's session, read where the gate reads it: the query first, then the body.
  std::string token = Trim(QueryValue(call.request.query, "_qlv_tok"));
  if (token.empty()) token = Trim(TextMember(call.body, "_qlvToken"));
  auto actions = call.body.find("actions");
  const int applied =
      actions != call.body.end() ? ReplaySyncActions(manager, host, *actions, &token) : 0;
  Json out = Json::object();
  out["ok"] = true;
  out["appliedCount"] = applied;
  if (std::optional<Json> state = ReadLocalState(host)) out["state"] = *state;
  SendSuiteJson(reply, out);
}

}  // namespace hrp
