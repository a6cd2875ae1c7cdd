// Where the suite reaches every outside service: one table of base URLs (and the update-signing
// key) with a built-in value each and an environment variable that overrides it, so a test or an
// installation can point any service elsewhere without rebuilding.
//
// Callers append their fixed paths to the base URL they get here; no caller keeps a URL of its
// own. Nothing is cached: every call reads the environment afresh, so a changed variable takes
// effect on the next request. Thread-safe as long as no thread changes the environment while
// another reads it (tests set variables before they start threads).
//
// Override rule for every entry: the variable's value with surrounding white space cut and one
// trailing "/" or "\" removed; an unset or blank variable means the built-in value.
#pragma once

#include <span>
#include <string>

namespace hrp {

enum class ServiceId {
  kVendorApi,              // support tickets, error reports, update manifests, team sync relay
  kCloudVault,             // remote cloud backup; QUELVO_API_BASE does not move it
  kMspace,                 // the whole MSpace send endpoint (base URL + "/smsapi/v2/sendtext")
  kPaystack,               //
  kPaypal,                 // PayPal live API
  kPaypalSandbox,          //
  kAfricasTalking,         // Africa's Talking live API
  kAfricasTalkingSandbox,  //
  kTwilio,
  kVonage,
  kClickSend,
  kResend,
  kSendGrid,
  kBrevo,
  kMailgun,
  kPostmark,
  kMetaGraph,
};

struct ServiceUrlSetting {
  ServiceId id;
  const char* env_var;   // e.g. "QUELVO_PAYSTACK_URL"
  const char* built_in;  // no trailing "/"
};

// Every entry of the table, one per ServiceId, in the enum's order.
std::span<const ServiceUrlSetting> ServiceUrlTable();

// The base URL to use now: the environment override when set and not blank, else the built-in.
std::string ServiceBaseUrl(ServiceId id);

// The built-in value alone, ignoring the environment.
std::string BuiltInServiceUrl(ServiceId id);

// The cleaned environment override, or empty when the variable is unset or blank. For services
// whose stored user setting sits between the override and the built-in value (the MSpace
// endpoint: override, then the saved endpoint, then the built-in one).
std::string ServiceUrlOverride(ServiceId id);

// Shorthands for the two vendor entries.
inline std::string VendorBaseUrl() { return ServiceBaseUrl(ServiceId::kVendorApi); }
inline std::string CloudVaultBaseUrl() { return ServiceBaseUrl(ServiceId::kCloudVault); }

// The vendor's 2048-bit RSA public-key modulus (exponent 65537) that signs the user-interface
// script, as hexadecimal digits: QUELVO_UPDATE_KEY_MODULUS (trimmed) when set and not blank,
// else the built-in value. Validation of the digits is the verifier's job.
std::string UpdateKeyModulusHex();

// Cuts surrounding white space and removes one trailing "/" or "\" (the override rule above).
std::string CleanBaseUrl(const std::string& value);

}  // namespace hrp
