// The MSpace bulk-SMS gateway (version 2 of its SMS interface): three request modes, the reply
// read for status 111 per recipient, and one log entry per dispatch.
#include <cstdio>
#include <vector>

#include "suite/core/suite_text.h"
#include "suite/messaging/bulk_sms.h"
#include "suite/messaging/integration_settings.h"
#include "suite/messaging/message_log.h"
#include "suite/outbound/http_client.h"

namespace hrp {
namespace {

constexpr const char* kChannelLabel = "MSpace Bulk SMS v2";
constexpr size_t kRawReplyChars = 240;

// A request member that is a string overrides the saved value even when it is empty after
// trimming, so such a request is refused below. A non-string member falls back to the settings.
std::string RequestOrSaved(const Json& request, const Json& settings, const char* key,
                           const char* fallback = "") {
  auto it = request.find(key);
  if (it != request.end() && it->is_string()) return Trim(it->get<std::string>());
  return Trim(TextMember(settings, key, fallback));
}

// The gateway takes the recipient list raw in its URL path (commas and "+" included). Digits,
// "+" and "," pass unchanged; every other byte is percent-encoded so a typed "/", "?", "#" or
// blank cannot move the request to another path or break the URL.
std::string RecipientForPath(const std::string& recipient) {
  std::string out;
  for (char c : recipient) {
    if ((c >= '0' && c <= '9') || c == '+' || c == ',') {
      out += c;
    } else {
      // Each byte goes through UrlEncode on its own, so a multi-byte character is encoded byte by
      // byte.
      out += UrlEncode(std::string_view(&c, 1));
    }
  }
  return out;
}

// The first `count` characters of UTF-8 text, never cutting a character in two.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t i = 0;
  // Each outer step passes one lead byte and then its continuation bytes (10xxxxxx), so seen
  // counts characters. E.g. "é" is two bytes but one character.
  for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// snprintf cuts output beyond 255 characters; the two-int patterns used here stay well below that.
std::string Format(const char* pattern, int a, int b) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, pattern, a, b);
  return buffer;
}

}  // namespace

SmsSendResult SendMspaceSms(TQuelvoManager& manager, const Json& request, const Json& settings,
                            const std::string& recipient, const std::string& message) {
  std::string api_key = RequestOrSaved(request, settings, "mspaceApiKey");
  std::string username = RequestOrSaved(request, settings, "mspaceUsername");
  std::string sender_id = RequestOrSaved(request, settings, "mspaceSenderId");
  // The method is compared upper-cased. Anything other than GET or POST_XML, including the
  // POST_JSON default, sends the JSON body.
  std::string method = ToUpperAscii(RequestOrSaved(request, settings, "mspaceMethod", "POST_JSON"));

  SmsSendResult result;
  // All three are required for every method, although the XML and JSON modes carry the key only in
  // the apikey header.
  if (api_key.empty() || username.empty() || sender_id.empty()) {
    result.status = 422;
    result.body = {{"ok", false},
                   {"error", "Enter your MSpace Username, Secret Key, and Sender ID first."}};
    return result;
  }

  std::string endpoint = ResolveMspaceEndpoint(settings);
  HttpResult sent;
  if (method == "GET") {
    // In GET mode every value travels in the URL path, and the recipient keeps its commas and "+"
    // so a list passes unchanged.
    std::string url = endpoint + "/apikey=" + UrlEncode(api_key) +
                      "/username=" + UrlEncode(username) + "/senderId=" + UrlEncode(sender_id) +
                      "/recipient=" + RecipientForPath(recipient) +
                      "/message=" + UrlEncode(message);
    sent = HttpRequest("GET", url, "", "", "application/json");
  } else if (method == "POST_XML") {
    std::string xml = "<sms><username>" + XmlEscape(username) + "</username><senderId>" +
                      XmlEscape(sender_id) + "</senderId><recipient>" + XmlEscape(recipient) +
                      "</recipient><message>" + XmlEscape(message) + "</message></sms>";
    sent = HttpRequest("POST", endpoint, xml, "application/xml", "application/xml",
                       {"apikey: " + api_key});
  } else {
    Json body = {{"username", username},
                 {"senderId", sender_id},
                 {"recipient", recipient},
                 {"message", message}};
    sent = HttpRequest("POST", endpoint, DumpJson(body), "application/json", "application/json",
                       {"apikey: " + api_key});
  }

  // A transport failure or any status of 400 or above is logged and answered 502, with the status
  // read carried as httpStatus.
  if (!sent.success || sent.status >= 400) {
    AppendSmsLog(manager, kChannelLabel, "Failed (HTTP " + std::to_string(sent.status) + ")",
                 "Check endpoint URL, lowercase apikey header, username & senderId.", 1);
    result.status = 502;
    result.body = Json::object();
    result.body["ok"] = false;
    result.body["httpStatus"] = sent.status;
    result.body["error"] = "Could not send via MSpace (error " + std::to_string(sent.status) +
                           "). Check your Username, Secret Key, and Sender ID.";
    return result;
  }

  std::optional<Json> reply = ParseJson(sent.body);
  // Only a JSON object whose message member is an array is read per recipient; any other
  // successful reply falls to the plain dispatched answer below.
  if (reply && reply->is_object() && reply->contains("message") && (*reply)["message"].is_array()) {
    const Json& entries = (*reply)["message"];
    int total = static_cast<int>(entries.size());
    int accepted = 0;
    for (const Json& entry : entries) {
      if (!entry.is_object()) continue;
      auto status = entry.find("status");
      // A recipient counts only when its status is the number 111, so a string "111" does not
      // count. E.g. statuses 111, 111 and 402 give 2/3 and ok true.
      if (status != entry.end() && status->is_number() && status->get<double>() == 111.0)
        ++accepted;
    }
    // Zero accepted out of any total is logged as Rejected and answered ok false.
    AppendSmsLog(manager, kChannelLabel, accepted > 0 ? "Sent (111)" : "Rejected",
                 Format("%d/%d message(s) accepted by MSpace v2", accepted, total), total);
    result.body = Json::object();
    result.body["ok"] = accepted > 0;
    result.body["channel"] = "mspace";
    result.body["sentCount"] = accepted;
    result.body["totalCount"] = total;
    result.body["mspaceResponse"] = *reply;
    result.body["message"] =
        Format("MSpace Bulk SMS v2 dispatched: %d/%d recipient(s) confirmed (status 111).",
               accepted, total);
    return result;
  }

  // A successful reply that cannot be read per recipient is still taken as sent. One recipient is
  // logged, and the start of the reply is returned.
  AppendSmsLog(manager, kChannelLabel, "Dispatched", "MSpace response received", 1);
  result.body = Json::object();
  result.body["ok"] = true;
  result.body["channel"] = "mspace";
  result.body["message"] = "Message sent via MSpace.";
  result.body["raw"] = FirstCharacters(sent.body, kRawReplyChars);
  return result;
}

}  // namespace hrp
