// SMS through a pluggable provider: the MSpace gateway (handed to the bulk-SMS sender), Africa's
// Talking, Twilio, Vonage and ClickSend.
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/bulk_sms.h"
#include "suite/messaging/provider_call.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

// Reads username, apiKey and an optional senderId from the SMS provider settings; a missing
// username or key answers 422 before any network call is made.
void SendAfricasTalking(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string username = ConfigText(config, "username");
  std::string api_key = ConfigText(config, "apiKey");
  std::string sender_id = ConfigText(config, "senderId");
  if (username.empty() || api_key.empty()) {
    return SendSuiteError(reply, 422, "Save your Africa's Talking Username & Secret Key first.");
  }
  // A username of "sandbox", in any letter case, sends the request to the sandbox base URL instead
  // of the live one.
  ServiceId base = EqualsIgnoreCase(username, "sandbox") ? ServiceId::kAfricasTalkingSandbox
                                                         : ServiceId::kAfricasTalking;
  std::vector<std::pair<std::string, std::string>> fields = {
      {"username", username}, {"to", out.recipient}, {"message", out.message}};
  // Without a saved sender ID the form carries no "from" field at all.
  if (!sender_id.empty()) fields.emplace_back("from", sender_id);
  // The key travels as an "apiKey" header line rather than in the form body.
  ProviderRequest request{ServiceBaseUrl(base) + "/version1/messaging",
                          {"apiKey: " + api_key},
                          kFormContentType,
                          FormBody(fields)};
  DeliverToProvider(request, "SMS sent via Africa's Talking!",
                    "Could not send via Africa's Talking (code %d). Please check your settings.",
                    reply);
}

// All three of accountSid, authToken and fromNumber are required; any one empty answers 422
// without a request.
void SendTwilio(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string sid = ConfigText(config, "accountSid");
  std::string token = ConfigText(config, "authToken");
  std::string from = ConfigText(config, "fromNumber");
  if (sid.empty() || token.empty() || from.empty()) {
    return SendSuiteError(reply, 422,
                          "Save your Twilio Account ID, Secret Key & From Number first.");
  }
  // The account SID appears twice: URL-encoded in the path, and as the Basic-auth user name with
  // the token as password. The recipient is sent as stored.
  ProviderRequest request{ServiceBaseUrl(ServiceId::kTwilio) + "/2010-04-01/Accounts/" +
                              UrlEncode(sid) + "/Messages.json",
                          {BasicAuthorization(sid, token)},
                          kFormContentType,
                          FormBody({{"To", out.recipient}, {"From", from}, {"Body", out.message}})};
  DeliverToProvider(request, "SMS sent via Twilio!",
                    "Could not send via Twilio (code %d). Please check your settings.", reply);
}

// The sender ID falls back to the application name when none is saved; this happens before the
// credential check, so it never changes which error is given.
void SendVonage(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string api_key = ConfigText(config, "apiKey");
  std::string api_secret = ConfigText(config, "apiSecret");
  std::string sender_id = ConfigText(config, "senderId");
  if (sender_id.empty()) sender_id = out.manager.app_name();
  if (api_key.empty() || api_secret.empty()) {
    return SendSuiteError(reply, 422, "Save your Vonage Key & Secret first.");
  }
  Json body = {{"api_key", api_key},
               {"api_secret", api_secret},
               {"from", sender_id},
               {"to", DigitsOnly(out.recipient)},
               {"text", out.message}};
  // The header list is empty because the key and secret ride inside the JSON body.
  ProviderRequest request{
      ServiceBaseUrl(ServiceId::kVonage) + "/sms/json", {}, kJsonContentType, DumpJson(body)};
  DeliverToProvider(request, "SMS sent via Vonage!",
                    "Could not send via Vonage (code %d). Please check your settings.", reply);
}

// Username and apiKey form the Basic-auth pair; the body is a messages array with a single entry
// whose source is always the fixed "quelvo".
void SendClickSend(const ProviderMessage& out, const Json& config, SuiteReply& reply) {
  std::string username = ConfigText(config, "username");
  std::string api_key = ConfigText(config, "apiKey");
  if (username.empty() || api_key.empty()) {
    return SendSuiteError(reply, 422, "Save your ClickSend Username & Secret Key first.");
  }
  Json one = {{"source", "quelvo"}, {"body", out.message}, {"to", out.recipient}};
  Json body = {{"messages", Json::array({one})}};
  ProviderRequest request{ServiceBaseUrl(ServiceId::kClickSend) + "/v3/sms/send",
                          {BasicAuthorization(username, api_key)},
                          kJsonContentType,
                          DumpJson(body)};
  DeliverToProvider(request, "SMS sent via ClickSend!",
                    "Could not send via ClickSend (code %d). Please check your settings.", reply);
}

}  // namespace

// Chooses the sender by an exact, case-sensitive match on out.provider. "mspace" is tested first
// and needs no smsProviderConfig; the bulk-SMS sender's body and status are passed straight
// through as the reply.
void SendViaSmsProvider(const ProviderMessage& out, SuiteReply& reply) {
  if (out.provider == "mspace") {
    SmsSendResult result =
        SendMspaceSms(out.manager, out.request, out.settings, out.recipient, out.message);
    return SendSuiteJson(reply, result.body, result.status);
  }
  // Every other provider needs smsProviderConfig to be a JSON object. This check runs before the
  // name match, so an unknown provider with no saved settings gets the credentials message, not
  // "Unsupported".
  auto config = out.settings.find("smsProviderConfig");
  if (config == out.settings.end() || !config->is_object()) {
    return SendSuiteError(reply, 422, "Save your SMS provider credentials first.");
  }
  if (out.provider == "africastalking") return SendAfricasTalking(out, *config, reply);
  if (out.provider == "twilio") return SendTwilio(out, *config, reply);
  if (out.provider == "vonage") return SendVonage(out, *config, reply);
  if (out.provider == "clicksend") return SendClickSend(out, *config, reply);
  SendSuiteError(reply, 422, "Unsupported SMS provider.");
}

}  // namespace hrp
