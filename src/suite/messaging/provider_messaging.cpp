/*
 * Holds the shared provider-call helpers and the messaging/send route. The route reads the
 * channel, recipient, subject and message, and refuses a missing recipient or message. It then
 * loads the integration settings once and hands a ProviderMessage to the sms, email or whatsapp
 * sender, or refuses an unknown channel.
 */
#include "suite/messaging/provider_messaging.h"

#include <openssl/evp.h>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/integration_settings.h"
#include "suite/messaging/provider_call.h"
#include "suite/outbound/http_client.h"

namespace hrp {

void DeliverToProvider(const ProviderRequest& request, const std::string& success_message,
                       const std::string& failure_format, SuiteReply& reply) {
  HttpResult sent = HttpRequest("POST", request.url, request.body, request.content_type,
                                "application/json", request.headers);
  // Statuses 300 to 399 count as delivered, as well as 2xx.
  if (sent.success && sent.status >= 200 && sent.status <= 399) {
    return SendSuiteOk(reply, success_message);
  }
  std::string failure = failure_format;
  // Only the first "%d" is replaced; e.g. "Provider error %d" with status 401 becomes "Provider
  // error 401".
  size_t marker = failure.find("%d");
  if (marker != std::string::npos) failure.replace(marker, 2, std::to_string(sent.status));
  SendSuiteError(reply, 502, failure);
}

std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Names are added unencoded and only values pass through UrlEncode, so names must already be
    // form-safe.
    if (!body.empty()) body += '&';
    body += name + "=" + UrlEncode(value);
  }
  return body;
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  std::string plain = user + ":" + password;
  // Base64 needs 4 characters per started group of 3 bytes, plus room for the NUL that
  // EVP_EncodeBlock writes. E.g. "ab:cd" is 5 bytes and needs 8 characters in a 9-byte buffer.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                               reinterpret_cast<const unsigned char*>(plain.data()),
                               static_cast<int>(plain.size()));
  // The returned length excludes the NUL, so resizing drops it; a negative return leaves an empty
  // value.
  encoded.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return "Authorization: Basic " + encoded;
}

std::string ConfigText(const Json& config, const char* key) {
  return Trim(TextMember(config, key));
}

void SendSuiteOk(SuiteReply& reply, const std::string& message) {
  Json body = Json::object();
  body["ok"] = true;
  body["message"] = message;
  SendSuiteJson(reply, body);
}

void MessagingSendRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const Json& body = call.body;
  // The channel defaults to sms and is compared lower-cased, so "SMS" also matches.
  std::string channel = ToLowerAscii(Trim(TextMember(body, "channel", "sms")));
  std::string recipient = Trim(TextMember(body, "recipient"));
  std::string subject = Trim(TextMember(body, "subject", manager.app_name() + " Notification"));
  std::string message = Trim(TextMember(body, "message"));
  if (recipient.empty() || message.empty()) {
    return SendSuiteError(reply, 422, "Enter recipient and message first.");
  }

  // Read-only use of the settings: the load takes the manager lock only for the read itself.
  Json settings = LoadIntegrations(manager);
  // A provider in the request wins over the saved one, which falls back to the channel's built-in
  // default; the result is trimmed and lower-cased.
  auto provider = [&](const char* saved_key, const char* saved_default) {
    return ToLowerAscii(
        Trim(TextMember(body, "provider", TextMember(settings, saved_key, saved_default))));
  };

  if (channel == "sms") {
    ProviderMessage out{manager,   body,    settings, provider("smsProvider", "mspace"),
                        recipient, subject, message};
    return SendViaSmsProvider(out, reply);
  }
  if (channel == "email") {
    ProviderMessage out{manager,   body,    settings, provider("emailProvider", "resend"),
                        recipient, subject, message};
    return SendViaEmailProvider(out, reply);
  }
  if (channel == "whatsapp") {
    ProviderMessage out{manager,   body,    settings, provider("waProvider", "direct_wa"),
                        recipient, subject, message};
    return SendViaWhatsappProvider(out, reply);
  }
  SendSuiteError(reply, 422, "Unknown messaging channel.");
}

}  // namespace hrp
