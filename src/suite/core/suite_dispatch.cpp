/*
 * Answers every request the suite receives. HandleRequest clears the reply and serves the four
 * static assets first, so they never pass the staff access gate. It then asks the gate, and for
 * paths under /api/quelvo/ finds the route by method and remaining path, parses the body once and
 * calls the handler. Other paths the gate lets through come back false, for the caller to handle.
 * An exception thrown by the gate or a route replaces whatever was written with a 500.
 */
#include "suite/core/suite_dispatch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "suite/core/quelvo_manager.h"
#include "suite/core/request_gate.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/script_host.h"

namespace hrp {

// Sent only for /favicon.ico; /app-icon.png gets 404 when the PNG is missing.
const char* const kBuiltInIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"16\" ry=\"16\" fill=\"#047857\"/>"
    "<text x=\"32\" y=\"42\" text-anchor=\"middle\" font-family=\"Arial, Helvetica, sans-serif\" "
    "font-size=\"28\" font-weight=\"bold\" fill=\"#ffffff\">Q</text></svg>";

namespace {

constexpr const char* kApiPrefix = "/api/quelvo/";

// Uses the error_code overload, so a missing path or a directory gives false instead of throwing.
// The file is read in binary, and `out` is left untouched on failure.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// The installation's own copy, else the one in the "common" folder the maker's applications
// share beside the installation folder.
void ServeSharedText(const std::string& root_folder, const std::string& name,
                     const char* content_type, const char* missing, SuiteReply& reply) {
  // The status is 200 even when neither copy exists; the body is then the `missing` text, a
  // comment in the file's own language. `root_folder` is joined without a separator, so it must
  // end in one.
  reply.status = 200;
  reply.content_type = content_type;
  if (ReadWholeFile(root_folder + "ui/" + name, reply.body)) return;
  if (ReadWholeFile(root_folder + "../common/" + name, reply.body)) return;
  reply.body = missing;
}

// The document is open so the sign-in screen can name the engine; what the engine holds (the
// credential masks, the message log, support tickets, notifications, devices) waits for a session
// once staff access is on. The members stay, empty, so the interface reads them the same way.
void InfoRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  Json doc = manager.BuildInfoDocument();
  if (!HasStaffAccessSession(manager, call.request)) {
    doc["integrations"] = Json::object();
    for (const char* key : {"notifications", "smsLogs", "tickets"}) doc[key] = Json::array();
    doc.erase("hardware");
  }
  SendSuiteJson(reply, doc);
}

void PingRoute(TQuelvoManager& manager, const SuiteCall&, SuiteReply& reply) {
  Json body = Json::object();
  body["ok"] = true;
  body["appSlug"] = manager.app_slug();
  body["appName"] = manager.app_name();
  body["version"] = TQuelvoManager::kVersion;
  body["machineId"] = manager.machine_id();
  body["port"] = manager.port();
  body["lanPhoneURL"] = manager.LanPhoneUrl();
  SendSuiteJson(reply, body);
}

// Replies before the check finishes. Only the host part of the vendor URL is named, so its path
// and any user part are not echoed.
void CheckUpdateRoute(TQuelvoManager& manager, const SuiteCall&, SuiteReply& reply) {
  manager.StartBackgroundThread();
  Json body = Json::object();
  body["ok"] = true;
  body["message"] =
      "Checking " + HostOfUrl(manager.VendorBaseUrl()) + " for latest updates in background...";
  SendSuiteJson(reply, body);
}

void RestartUpdateRoute(TQuelvoManager& manager, const SuiteCall&, SuiteReply& reply) {
  manager.ApplyStagedUpdate();
  Json body = Json::object();
  body["ok"] = true;
  body["restarting"] = true;
  // The reply is filled before the shutdown is requested. The result of ApplyStagedUpdate is not
  // read, so the reply always says restarting.
  SendSuiteJson(reply, body);
  // The normal shutdown closes the store cleanly and waits for this reply to be written.
  manager.RequestShutdownSoon();
}

// kOpened gives 200, kRefused gives 422, and any other result gives 502.
void OpenUrlRoute(TQuelvoManager&, const SuiteCall& call, SuiteReply& reply) {
  BrowserOpen result = OpenBrowserUrl(Trim(TextMember(call.body, "url")));
  Json body = Json::object();
  if (result == BrowserOpen::kOpened) {
    body["ok"] = true;
    body["opened"] = true;
    return SendSuiteJson(reply, body);
  }
  body["ok"] = false;
  body["opened"] = false;
  if (result == BrowserOpen::kRefused) {
    body["error"] = "Invalid or unsupported browser URL.";
    return SendSuiteJson(reply, body, 422);
  }
  body["error"] = "No web browser could be started on this computer.";
  SendSuiteJson(reply, body, 502);
}

}  // namespace

// Paths are compared exactly, and the query is held separately. True means the reply is filled,
// including the 404 for a missing /app-icon.png; only /favicon.ico falls back to the built-in SVG.
bool ServeSuiteAsset(const std::string& root_folder, const SuiteRequest& request,
                     SuiteReply& reply) {
  if (request.method != "GET") return false;
  const std::string& path = request.path;
  if (path == "/favicon.ico" || path == "/app-icon.png") {
    if (ReadWholeFile(root_folder + "ui/app-icon.png", reply.body)) {
      reply.status = 200;
      reply.content_type = "image/png";
    } else if (path == "/favicon.ico") {
      reply.status = 200;
      reply.content_type = "image/svg+xml";
      reply.body = kBuiltInIconSvg;
    } else {
      reply.status = 404;
      reply.content_type = "text/plain";
      reply.body.clear();
    }
    return true;
  }
  if (path == "/quelvo-mobile-first.css") {
    ServeSharedText(root_folder, "quelvo-mobile-first.css", "text/css; charset=utf-8",
                    "/* quelvo-mobile-first.css not found */", reply);
    return true;
  }
  if (path == "/quelvo-shell.js") {
    ServeSharedText(root_folder, "quelvo-shell.js", "application/javascript; charset=utf-8",
                    "/* quelvo-shell not found */", reply);
    return true;
  }
  return false;
}

std::string HostOfUrl(const std::string& url) {
  std::string rest = url;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  size_t end = rest.find_first_of("/?#");
  if (end != std::string::npos) rest = rest.substr(0, end);
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    return close == std::string::npos ? rest : rest.substr(0, close + 1);
  }
  size_t colon = rest.find(':');
  return colon == std::string::npos ? rest : rest.substr(0, colon);
}

void RegisterCoreRoutes(TQuelvoManager& manager) {
  manager.AddRoute("GET", "info", InfoRoute);
  manager.AddRoute("GET", "sync/ping", PingRoute);
  manager.AddRoute("POST", "check-update", CheckUpdateRoute);
  manager.AddRoute("POST", "restart-update", RestartUpdateRoute);
  manager.AddRoute("POST", "open-url", OpenUrlRoute);
}

// Resets the reply, so no field of an earlier reply survives. ServeSuiteAsset runs before the try,
// so it has no 500 fallback. An unknown route under the prefix still returns true, with a 404.
bool TQuelvoManager::HandleRequest(const SuiteRequest& request, SuiteReply& reply) {
  reply = SuiteReply{};
  if (ServeSuiteAsset(root_folder_, request, reply)) return true;
  try {
    if (RefusedByStaffAccessGate(*this, request, reply)) return true;
    if (!StartsWith(request.path, kApiPrefix)) return false;
    RouteHandler handler =
        FindRoute(request.method, request.path.substr(std::string(kApiPrefix).size()));
    if (!handler) {
      SendSuiteError(reply, 404, "Requested action is not available.");
      return true;
    }
    const Json body = BodyObject(request.body);
    handler(*this, SuiteCall{request, body}, reply);
  } catch (...) {
    // Every lock the gate and the routes take is scoped, so it is already released here; the
    // request fails alone and the engine goes on.
    reply = SuiteReply{};
    SendSuiteError(reply, 500, "The request could not be completed. Please try again.");
  }
  return true;
}

}  // namespace hrp
