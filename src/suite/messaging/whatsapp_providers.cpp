// WhatsApp: opened directly by the browser, or sent through the Meta Cloud API, Twilio's WhatsApp
// channel or UltraMsg.
#include "suite/core/suite_text.h"
#include "suite/messaging/provider_call.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

// The three senders share these texts, so every WhatsApp provider reports success and failure with
// the same words.
constexpr const char* kWhatsappSent = "WhatsApp message sent!";
constexpr const char* kWhatsappFailed =
    "Could not send WhatsApp message (code %d). Please check your settings.";
// Twilio's WhatsApp channel expects both addresses to carry this scheme prefix.
constexpr const char* kWhatsappPrefix = "whatsapp:";

// Needs the phone number ID and access token. The ID is URL-encoded into the Graph path under a
// fixed API version, and the token is sent as a Bearer header.
void SendMetaCloud(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string phone_number_id = ConfigText(config, "phoneNumberId");
  std::string token = ConfigText(config, "accessToken");
  if (phone_number_id.empty() || token.empty()) {
    return SendSuiteError(reply, 422,
                          "Save your Meta WhatsApp Phone Number ID & Access Key first.");
  }
  // Meta receives the recipient after DigitsOnly, and the message goes as a plain text message.
  Json body = {{"messaging_product", "whatsapp"},
               {"to", DigitsOnly(out.recipient)},
               {"type", "text"},
               {"text", {{"body", out.message}}}};
  ProviderRequest request{
      ServiceBaseUrl(ServiceId::kMetaGraph) + "/v21.0/" + UrlEncode(phone_number_id) + "/messages",
      {"Authorization: Bearer " + token},
      kJsonContentType,
      DumpJson(body)};
  DeliverToProvider(request, kWhatsappSent, kWhatsappFailed, reply);
}

// Uses the same account endpoint and Basic auth as Twilio SMS; only the two addresses are
// rewritten for the WhatsApp channel.
void SendTwilioWhatsapp(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string sid = ConfigText(config, "accountSid");
  std::string token = ConfigText(config, "authToken");
  std::string from = ConfigText(config, "fromNumber");
  if (sid.empty() || token.empty() || from.empty()) {
    return SendSuiteError(reply, 422, "Save Twilio WhatsApp credentials first.");
  }
  // A recipient that already starts with the prefix is sent unchanged; any other is rebuilt as the
  // prefix, a "+", then DigitsOnly of the recipient.
  std::string to = StartsWith(out.recipient, kWhatsappPrefix)
                       ? out.recipient
                       : std::string(kWhatsappPrefix) + "+" + DigitsOnly(out.recipient);
  // The prefix is added only when missing, so a saved "whatsapp:" sender is not doubled.
  if (!StartsWith(from, kWhatsappPrefix)) from = kWhatsappPrefix + from;
  ProviderRequest request{ServiceBaseUrl(ServiceId::kTwilio) + "/2010-04-01/Accounts/" +
                              UrlEncode(sid) + "/Messages.json",
                          {BasicAuthorization(sid, token)},
                          kFormContentType,
                          FormBody({{"To", to}, {"From", from}, {"Body", out.message}})};
  DeliverToProvider(request, kWhatsappSent, kWhatsappFailed, reply);
}

// The saved instanceUrl is used as the whole endpoint, so this request does not go through the
// service URL table. The token is sent both in the body and as a Bearer header, and the recipient
// is passed as stored.
void SendUltraMsg(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string instance_url = ConfigText(config, "instanceUrl");
  std::string token = ConfigText(config, "accessToken");
  if (instance_url.empty() || token.empty()) {
    return SendSuiteError(reply, 422, "Save your WhatsApp Service Link & Access Key first.");
  }
  Json body = {{"token", token}, {"to", out.recipient}, {"body", out.message}};
  ProviderRequest request{
      instance_url, {"Authorization: Bearer " + token}, kJsonContentType, DumpJson(body)};
  DeliverToProvider(request, kWhatsappSent, kWhatsappFailed, reply);
}

}  // namespace

// "direct_wa" is tested before the settings lookup: it makes no provider call and needs no
// waProviderConfig, and the directWa flag in its answer leaves the opening to the browser. Other
// names need waProviderConfig to be an object; an unknown name is refused only after that check.
void SendViaWhatsappProvider(const ProviderMessage& out, SuiteReply& reply) {
  if (out.provider == "direct_wa") {
    Json body = Json::object();
    body["ok"] = true;
    body["directWa"] = true;
    body["message"] = "Opening WhatsApp directly.";
    return SendSuiteJson(reply, body);
  }
  auto config = out.settings.find("waProviderConfig");
  if (config == out.settings.end() || !config->is_object()) {
    return SendSuiteError(reply, 422, "Save your WhatsApp Business settings first.");
  }
  if (out.provider == "meta_cloud") return SendMetaCloud(out, *config, reply);
  if (out.provider == "twilio_wa") return SendTwilioWhatsapp(out, *config, reply);
  if (out.provider == "ultramsg") return SendUltraMsg(out, *config, reply);
  SendSuiteError(reply, 422, "Unsupported WhatsApp provider.");
}

}  // namespace hrp
