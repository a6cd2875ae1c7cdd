/*
 * Resolves each outside service's base URL, and the update-signing modulus, from a fixed table.
 * Entry finds a service's row by its enum value, ReadEnv reads that row's variable afresh on every
 * call, and CleanBaseUrl trims the result. A non-empty result wins over the built-in text, and
 * nothing is stored between calls.
 */
#include "suite/outbound/service_urls.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace hrp {
namespace {

// Row i must hold the ServiceId whose value is i. Entry checks this on each lookup, so a row or
// enum value added out of step makes the shifted lookups throw rather than return another
// service's row.
constexpr std::array<ServiceUrlSetting, 17> kServiceUrls = {{
    {ServiceId::kVendorApi, "QUELVO_API_BASE", "https://api.quelvo.com"},
    {ServiceId::kCloudVault, "QUELVO_CLOUD_VAULT_URL", "https://api.quelvo.com"},
    {ServiceId::kMspace, "QUELVO_MSPACE_URL", "https://api.mspace.co.ke/smsapi/v2/sendtext"},
    {ServiceId::kPaystack, "QUELVO_PAYSTACK_URL", "https://api.paystack.co"},
    {ServiceId::kPaypal, "QUELVO_PAYPAL_URL", "https://api-m.paypal.com"},
    {ServiceId::kPaypalSandbox, "QUELVO_PAYPAL_SANDBOX_URL", "https://api-m.sandbox.paypal.com"},
    {ServiceId::kAfricasTalking, "QUELVO_AFRICASTALKING_URL", "https://api.africastalking.com"},
    {ServiceId::kAfricasTalkingSandbox, "QUELVO_AFRICASTALKING_SANDBOX_URL",
     "https://api.sandbox.africastalking.com"},
    {ServiceId::kTwilio, "QUELVO_TWILIO_URL", "https://api.twilio.com"},
    {ServiceId::kVonage, "QUELVO_VONAGE_URL", "https://rest.nexmo.com"},
    {ServiceId::kClickSend, "QUELVO_CLICKSEND_URL", "https://rest.clicksend.com"},
    {ServiceId::kResend, "QUELVO_RESEND_URL", "https://api.resend.com"},
    {ServiceId::kSendGrid, "QUELVO_SENDGRID_URL", "https://api.sendgrid.com"},
    {ServiceId::kBrevo, "QUELVO_BREVO_URL", "https://api.brevo.com"},
    {ServiceId::kMailgun, "QUELVO_MAILGUN_URL", "https://api.mailgun.net"},
    {ServiceId::kPostmark, "QUELVO_POSTMARK_URL", "https://api.postmarkapp.com"},
    {ServiceId::kMetaGraph, "QUELVO_META_GRAPH_URL", "https://graph.facebook.com"},
}};

// The vendor's update-signing public key. Only the public half lives in the program; the vendor
// service keeps the private half.
constexpr const char* kUpdateKeyModulusVar = "QUELVO_UPDATE_KEY_MODULUS";
constexpr const char* kBuiltInUpdateKeyModulus =
    "d1dbae5484ce001258875444bbadfb61ff8a05ca1435fec70e1d44626e92670e"
    "f19656787b35b0bca700cc4eb40b73da33cf86b8e779a0b56519b87ab29cdc63"
    "8d685b2b9aecf22364a16cf2209464b6bbc5343e44b3a45ef8a95b71dd4592da"
    "8f09c775c0d94ddb793251656c5982110b1504afa678fb2c8ac1577af9bc4fee"
    "37181c181831017f18eea45e6d541e3a477a95d8f0408b1445833315eb36c0a4"
    "83027b13567faf21dbdbe425afcdb9934e4ee0daa3306d834528325bcc53af19"
    "494b6470b324f663c6fa856da4bfa591ea2ee4b987cc06801753d19a4364a3ac"
    "244a50c10bf46b111280d04b00d43a6d8623a4dd170127b57859c1d0aa64251f";

const ServiceUrlSetting& Entry(ServiceId id) {
  auto index = static_cast<size_t>(id);
  // The table is in enum order; a mismatch would route traffic to the wrong service.
  if (index >= kServiceUrls.size() || kServiceUrls[index].id != id) {
    // Also reached for an id cast from an integer outside the enum, since the index check comes
    // first.
    throw std::logic_error("service URL table out of order");
  }
  return kServiceUrls[index];
}

// Every byte from 0 to 32 counts as blank, covering space, tab, CR and LF. The unsigned cast keeps
// bytes 128 and above, negative as plain char, from counting as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An all-blank value ends with begin equal to end and gives an empty string, which callers read as
// no override.
std::string Trim(const std::string& value) {
  size_t begin = 0;
  size_t end = value.size();
  while (begin < end && IsBlank(value[begin])) ++begin;
  while (end > begin && IsBlank(value[end - 1])) --end;
  return value.substr(begin, end - begin);
}

std::string ReadEnv(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string both give empty.
  return value ? std::string(value) : std::string();
}

}  // namespace

std::span<const ServiceUrlSetting> ServiceUrlTable() { return kServiceUrls; }

// Only one separator is removed, so a value ending in "//" keeps one "/"; a value of just "/"
// cleans to empty.
std::string CleanBaseUrl(const std::string& value) {
  std::string cleaned = Trim(value);
  if (!cleaned.empty() && (cleaned.back() == '/' || cleaned.back() == '\\')) cleaned.pop_back();
  return cleaned;
}

// Entry may throw before the environment is read at all.
std::string ServiceUrlOverride(ServiceId id) { return CleanBaseUrl(ReadEnv(Entry(id).env_var)); }

std::string BuiltInServiceUrl(ServiceId id) { return Entry(id).built_in; }

// A variable holding only blanks or a lone "/" cleans to empty and falls back to the built-in
// value.
std::string ServiceBaseUrl(ServiceId id) {
  std::string url = ServiceUrlOverride(id);
  return url.empty() ? BuiltInServiceUrl(id) : url;
}

// Only trimmed, not passed through CleanBaseUrl, and its digits are not checked here; a bad value
// surfaces later as a failed verification.
std::string UpdateKeyModulusHex() {
  std::string value = Trim(ReadEnv(kUpdateKeyModulusVar));
  return value.empty() ? std::string(kBuiltInUpdateKeyModulus) : value;
}

}  // namespace hrp
