// E-mail through a provider: Resend, SendGrid, Brevo, Mailgun and Postmark.
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/provider_call.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

// Reply texts passed to DeliverToProvider for success and for failure; the failure text carries a
// %d placeholder for a code.
constexpr const char* kEmailSent = "Email sent cleanly!";
constexpr const char* kEmailFailed =
    "Could not send email (code %d). Please check your email settings.";

// Credentials and sender identity, read once from emailProviderConfig and shared by every request
// builder.
struct Sender {
  std::string api_key;
  std::string from_email;
  std::string from_name;
  // "Name <address>", the form Resend and Mailgun show in the inbox.
  std::string Display() const { return from_name + " <" + from_email + ">"; }
};

// Each builder only returns the provider's URL, authorization header, content type and body; none
// of them sends anything. Resend takes a bearer key and a JSON body with a one-element "to" array.
ProviderRequest Resend(const ProviderMessage& out, const Sender& sender) {
  Json body = {{"from", sender.Display()},
               {"to", Json::array({out.recipient})},
               {"subject", out.subject},
               {"text", out.message}};
  return {ServiceBaseUrl(ServiceId::kResend) + "/emails",
          {"Authorization: Bearer " + sender.api_key},
          kJsonContentType,
          DumpJson(body)};
}

ProviderRequest SendGrid(const ProviderMessage& out, const Sender& sender) {
  // A single personalization holds the one recipient, while the subject and plain-text content sit
  // at the top level.
  Json to = {{"to", Json::array({Json{{"email", out.recipient}}})}};
  Json body = {{"personalizations", Json::array({to})},
               {"from", {{"email", sender.from_email}, {"name", sender.from_name}}},
               {"subject", out.subject},
               {"content", Json::array({Json{{"type", "text/plain"}, {"value", out.message}}})}};
  return {ServiceBaseUrl(ServiceId::kSendGrid) + "/v3/mail/send",
          {"Authorization: Bearer " + sender.api_key},
          kJsonContentType,
          DumpJson(body)};
}

ProviderRequest Brevo(const ProviderMessage& out, const Sender& sender) {
  Json body = {{"sender", {{"email", sender.from_email}, {"name", sender.from_name}}},
               {"to", Json::array({Json{{"email", out.recipient}}})},
               {"subject", out.subject},
               {"textContent", out.message}};
  // Brevo takes the key in its own "api-key" header instead of Authorization.
  return {ServiceBaseUrl(ServiceId::kBrevo) + "/v3/smtp/email",
          {"api-key: " + sender.api_key},
          kJsonContentType,
          DumpJson(body)};
}

ProviderRequest Mailgun(const ProviderMessage& out, const Sender& sender,
                        const std::string& domain) {
  // The domain is URL-encoded, so a "/" in it becomes %2F and stays inside one path segment. The
  // body is form-encoded and sent with basic authorization for user "api".
  return {ServiceBaseUrl(ServiceId::kMailgun) + "/v3/" + UrlEncode(domain) + "/messages",
          {BasicAuthorization("api", sender.api_key)},
          kFormContentType,
          FormBody({{"from", sender.Display()},
                    {"to", out.recipient},
                    {"subject", out.subject},
                    {"text", out.message}})};
}

ProviderRequest Postmark(const ProviderMessage& out, const Sender& sender) {
  // Postmark gets only the address in From, without the display name.
  Json body = {{"From", sender.from_email},
               {"To", out.recipient},
               {"Subject", out.subject},
               {"TextBody", out.message}};
  return {ServiceBaseUrl(ServiceId::kPostmark) + "/email",
          {"X-Postmark-Server-Token: " + sender.api_key},
          kJsonContentType,
          DumpJson(body)};
}

}  // namespace

void SendViaEmailProvider(const ProviderMessage& out, SuiteReply& reply) {
  auto config = out.settings.find("emailProviderConfig");
  if (config == out.settings.end() || !config->is_object()) {
    return SendSuiteError(reply, 422, "Save your Email provider settings first.");
  }
  // fromName is trimmed and has the app name as its fallback; the key and the address come through
  // ConfigText.
  Sender sender{ConfigText(*config, "apiKey"), ConfigText(*config, "fromEmail"),
                Trim(TextMember(*config, "fromName", out.manager.app_name()))};
  // Checked before the provider is chosen, so a missing key or address is reported even for an
  // unknown provider name.
  if (sender.api_key.empty() || sender.from_email.empty()) {
    return SendSuiteError(reply, 422, "Save your Email Service Key and From Email first.");
  }
  ProviderRequest request;
  if (out.provider == "resend") {
    request = Resend(out, sender);
  } else if (out.provider == "sendgrid") {
    request = SendGrid(out, sender);
  } else if (out.provider == "brevo") {
    request = Brevo(out, sender);
  } else if (out.provider == "mailgun") {
    // Only Mailgun needs a domain, and it is checked here before any request is built.
    std::string domain = ConfigText(*config, "domain");
    if (domain.empty()) return SendSuiteError(reply, 422, "Enter your Mailgun domain.");
    request = Mailgun(out, sender, domain);
  } else if (out.provider == "postmark") {
    request = Postmark(out, sender);
  } else {
    return SendSuiteError(reply, 422, "Choose Resend, SendGrid, Brevo, Mailgun, or Postmark.");
  }
  // Reached only after one builder has filled request, because every error path above has already
  // returned.
  DeliverToProvider(request, kEmailSent, kEmailFailed, reply);
}

}  // namespace hrp
