/*
 * Keeps the integration settings document. It builds the defaults, loads and saves through the
 * manager's data file with named secret members, applies a save request key by key from one table,
 * and builds the browser view in which secrets appear only as masks. The kKeys table drives both
 * the default document and the save route, while IntegrationsView lists its keys by hand. Provider
 * objects make a round trip masked: the view masks their credential members, and the save restores
 * any member sent back as its mask. The save route holds the manager lock across load, apply and
 * save.
 */
#include "suite/messaging/integration_settings.h"

#include <mutex>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

// How the save route cleans one key.
enum class Clean {
  kTrim,
  // kUpper and kLower trim, then fold ASCII case, so " kes " is stored as "KES".
  kUpper,
  kLower,
  kSecret,    // trimmed; stored only when not empty
  kEndpoint,  // trimmed; empty stores the built-in endpoint
  kObject,    // replaced whole when the request holds an object
  kSwitch,    // only a JSON true/false counts; anything else stores the default
  kNotSaved,  // written by other parts of the suite only
};

// One row of kKeys gives how the key is cleaned, its defaults, whether DefaultIntegrations writes
// it, and an optional request flag that blanks it.
struct SettingKey {
  const char* key;
  Clean clean;
  const char* text_default;  // for text keys; "" for the rest
  bool bool_default;         // for switches
  // False for the provider keys, so a fresh document has no smsProvider, emailProvider or
  // waProvider, and none of their config objects, until they are saved.
  bool in_default_document;
  const char* clear_flag;  // read right after the key, when set
};

std::string BuiltInMspaceEndpoint() { return BuiltInServiceUrl(ServiceId::kMspace); }

// Every key in the order the save route walks them; the default document keeps this order too.
constexpr SettingKey kKeys[] = {
    {"paystackPublicKey", Clean::kTrim, "", false, true, nullptr},
    {"paystackSecretKey", Clean::kSecret, "", false, true, "clearPaystackSecret"},
    {"paystackCurrency", Clean::kUpper, "KES", false, true, nullptr},
    {"paypalClientId", Clean::kTrim, "", false, true, nullptr},
    {"paypalClientSecret", Clean::kSecret, "", false, true, "clearPaypalSecret"},
    {"paypalMode", Clean::kLower, "live", false, true, nullptr},
    {"mspaceEndpoint", Clean::kEndpoint, "", false, true, nullptr},
    {"mspaceApiKey", Clean::kSecret, "", false, true, "clearMspaceApiKey"},
    {"mspaceUsername", Clean::kTrim, "", false, true, nullptr},
    {"mspaceSenderId", Clean::kTrim, "", false, true, nullptr},
    {"mspaceMethod", Clean::kUpper, "POST_JSON", false, true, nullptr},
    {"smsProvider", Clean::kLower, "mspace", false, false, nullptr},
    {"smsProviderConfig", Clean::kObject, "", false, false, nullptr},
    {"emailProvider", Clean::kLower, "resend", false, false, nullptr},
    {"emailProviderConfig", Clean::kObject, "", false, false, nullptr},
    {"waProvider", Clean::kLower, "direct_wa", false, false, nullptr},
    {"waProviderConfig", Clean::kObject, "", false, false, nullptr},
    {"defaultSmsChannel", Clean::kLower, "mspace", false, true, nullptr},
    {"defaultPrinter", Clean::kTrim, "", false, true, nullptr},
    {"modemPort", Clean::kTrim, "", false, true, nullptr},
    {"modemModel", Clean::kTrim, "", false, true, nullptr},
    {"simNetwork", Clean::kTrim, "", false, true, nullptr},
    {"syncRoomCode", Clean::kUpper, "", false, true, nullptr},
    {"syncPasskey", Clean::kSecret, "", false, true, nullptr},
    {"cloudSyncEnabled", Clean::kSwitch, "", false, true, nullptr},
    {"lastCloudSyncAt", Clean::kNotSaved, "", false, true, nullptr},
    {"notificationsEnabled", Clean::kSwitch, "", true, true, nullptr},
};

// A member of a provider object that holds a credential (apiKey, apiSecret, authToken,
// accessToken, a password): shown masked and never sent back to a browser.
bool IsCredentialMember(const std::string& name) {
  // Matched as a lowercase substring, so "apiKey", "authToken" and "SMTP_PASSWORD" all count.
  std::string lower = ToLowerAscii(name);
  for (const char* word : {"key", "secret", "token", "password"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

Json MaskedProviderObject(const Json& stored) {
  // A missing or non-object member shows as an empty object.
  if (!stored.is_object()) return Json::object();
  Json view = stored;
  for (auto& [name, value] : view.items()) {
    // Only string members are masked; numbers and nested objects pass through unchanged.
    if (IsCredentialMember(name) && value.is_string()) value = MaskSecret(value.get<std::string>());
  }
  return view;
}

// The browser edits the masked object and sends it back whole; a credential member that still
// holds the mask it was shown means "unchanged", so the stored credential is kept.
Json RestoreMaskedCredentials(Json incoming, const Json& stored) {
  // With no stored object there is nothing to restore, so the incoming object is taken as sent.
  if (!stored.is_object()) return incoming;
  for (auto& [name, value] : incoming.items()) {
    if (!IsCredentialMember(name) || !value.is_string()) continue;
    std::string old = TextMember(stored, name);
    std::string mask = MaskSecret(old);
    // An empty stored credential masks to "", so it never matches here and the sent value is kept.
    // A stored 20-character key is shown as its first 5 characters, "..." and its last 4; sending
    // that text back restores the full key.
    if (!mask.empty() && value.get<std::string>() == mask) value = old;
  }
  return incoming;
}

// A mask shows 9 characters of the secret; it does so only when at least as many stay hidden.
constexpr size_t kMinEndsShownLength = 18;

std::string StripOneTrailingSeparator(std::string text) {
  // Only one separator is removed, so "x//" becomes "x/".
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

bool SecretConfigured(const Json& settings, const char* key) {
  return !Trim(TextMember(settings, key)).empty();
}

}  // namespace

const std::vector<SecretMember>& IntegrationSecretMembers() {
  // The flag is true for the three provider objects and false for the plain secret strings; the
  // same list goes to both load and save.
  static const std::vector<SecretMember> kMembers = {
      {"paystackSecretKey", false}, {"paypalClientSecret", false}, {"mspaceApiKey", false},
      {"syncPasskey", false},       {"smsProviderConfig", true},   {"emailProviderConfig", true},
      {"waProviderConfig", true},
  };
  return kMembers;
}

Json DefaultIntegrations() {
  Json doc = Json::object();
  for (const SettingKey& key : kKeys) {
    if (!key.in_default_document) continue;
    // Switches get their bool default and the endpoint gets the built-in URL; every other included
    // key gets its text default.
    if (key.clean == Clean::kSwitch) {
      doc[key.key] = key.bool_default;
    } else if (key.clean == Clean::kEndpoint) {
      doc[key.key] = BuiltInMspaceEndpoint();
    } else {
      doc[key.key] = key.text_default;
    }
  }
  return doc;
}

Json LoadIntegrations(TQuelvoManager& manager) {
  std::optional<Json> stored =
      manager.LoadDataFile(kIntegrationsFile, JsonKind::kObject, IntegrationSecretMembers());
  // When the manager returns no document, the defaults are used in its place; they are not written
  // back here.
  return stored ? *stored : DefaultIntegrations();
}

bool SaveIntegrations(TQuelvoManager& manager, const Json& settings, std::string* error) {
  return manager.SaveDataFile(kIntegrationsFile, settings, IntegrationSecretMembers(), error);
}

void ApplyIntegrationsRequest(Json& settings, const Json& request) {
  // A non-object document is replaced by the defaults before any key is applied.
  if (!settings.is_object()) settings = DefaultIntegrations();
  for (const SettingKey& key : kKeys) {
    // Keys absent from the request keep their stored value, apart from the clear flag handled
    // below.
    bool present = request.contains(key.key);
    if (present) {
      std::string text = Trim(TextMember(request, key.key, key.text_default));
      switch (key.clean) {
        case Clean::kTrim:
          settings[key.key] = text;
          break;
        case Clean::kUpper:
          settings[key.key] = ToUpperAscii(text);
          break;
        case Clean::kLower:
          settings[key.key] = ToLowerAscii(text);
          break;
        case Clean::kSecret:
          // An empty secret keeps the stored one, so a blank secret field does not erase the saved
          // secret.
          if (!text.empty()) settings[key.key] = text;
          break;
        case Clean::kEndpoint:
          settings[key.key] = text.empty() ? BuiltInMspaceEndpoint() : text;
          break;
        case Clean::kObject: {
          const Json& incoming = request[key.key];
          if (!incoming.is_object()) break;
          // The stored object is read before it is erased, so any masks can be swapped back for
          // the stored credentials.
          Json replacement = RestoreMaskedCredentials(incoming, settings.value(key.key, Json()));
          settings.erase(key.key);
          settings[key.key] = std::move(replacement);
          break;
        }
        case Clean::kSwitch:
          // Read against the key's own default, so notificationsEnabled falls back to true.
          settings[key.key] = BoolMember(request, key.key, key.bool_default);
          break;
        case Clean::kNotSaved:
          break;
      }
    }
    // Applied after the key's own value and even when the key is absent. A request that sends a
    // new secret together with its clear flag therefore stores "".
    if (key.clear_flag && BoolMember(request, key.clear_flag, false)) settings[key.key] = "";
  }
}

std::string MaskSecret(const std::string& text) {
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return "";
  // A secret of 18 or more characters shows its first 5 and last 4 characters with "..." between
  // them. A secret of 1 to 17 characters gives eight asterisks, whatever its length.
  if (trimmed.size() >= kMinEndsShownLength)
    return trimmed.substr(0, 5) + "..." + trimmed.substr(trimmed.size() - 4);
  return "********";
}

std::string ResolveMspaceEndpoint(const Json& settings) {
  // A non-empty service override beats the saved endpoint, and the saved endpoint beats the
  // built-in one.
  std::string override_url = ServiceUrlOverride(ServiceId::kMspace);
  if (!override_url.empty()) return override_url;
  std::string saved = Trim(TextMember(settings, "mspaceEndpoint"));
  if (!saved.empty()) return StripOneTrailingSeparator(saved);
  return BuiltInMspaceEndpoint();
}

Json IntegrationsView(const Json& settings) {
  auto text = [&](const char* key, const char* fallback = "") {
    return TextMember(settings, key, fallback);
  };
  Json view = Json::object();
  view["paystackPublicKey"] = text("paystackPublicKey");
  // Secrets are reported only as a configured flag and a mask, never as their text; the sync
  // passkey gets only the flag.
  view["paystackSecretConfigured"] = SecretConfigured(settings, "paystackSecretKey");
  view["paystackSecretMask"] = MaskSecret(text("paystackSecretKey"));
  view["paystackCurrency"] = text("paystackCurrency", "KES");
  view["paypalClientId"] = text("paypalClientId");
  view["paypalSecretConfigured"] = SecretConfigured(settings, "paypalClientSecret");
  view["paypalSecretMask"] = MaskSecret(text("paypalClientSecret"));
  view["paypalMode"] = text("paypalMode", "live");
  // The saved endpoint is shown as stored, without the trailing-separator strip that
  // ResolveMspaceEndpoint applies.
  view["mspaceEndpoint"] = TextMember(settings, "mspaceEndpoint", BuiltInMspaceEndpoint());
  view["mspaceApiKeyConfigured"] = SecretConfigured(settings, "mspaceApiKey");
  view["mspaceApiKeyMask"] = MaskSecret(text("mspaceApiKey"));
  view["mspaceUsername"] = text("mspaceUsername");
  view["mspaceSenderId"] = text("mspaceSenderId");
  view["mspaceMethod"] = text("mspaceMethod", "POST_JSON");
  view["smsProvider"] = text("smsProvider", "mspace");
  view["smsProviderConfig"] = MaskedProviderObject(settings.value("smsProviderConfig", Json()));
  view["emailProvider"] = text("emailProvider", "resend");
  view["emailProviderConfig"] = MaskedProviderObject(settings.value("emailProviderConfig", Json()));
  view["waProvider"] = text("waProvider", "direct_wa");
  view["waProviderConfig"] = MaskedProviderObject(settings.value("waProviderConfig", Json()));
  view["defaultSmsChannel"] = text("defaultSmsChannel", "mspace");
  view["defaultPrinter"] = text("defaultPrinter");
  view["modemPort"] = text("modemPort");
  view["modemModel"] = text("modemModel");
  view["simNetwork"] = text("simNetwork");
  view["syncRoomCode"] = text("syncRoomCode");
  view["syncPasskeyConfigured"] = SecretConfigured(settings, "syncPasskey");
  view["cloudSyncEnabled"] = BoolMember(settings, "cloudSyncEnabled", false);
  view["lastCloudSyncAt"] = text("lastCloudSyncAt");
  view["notificationsEnabled"] = BoolMember(settings, "notificationsEnabled", true);
  return view;
}

void SaveIntegrationsRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::string error;
  {
    // Load, apply and save run under one lock, so two saves at once cannot drop each other's
    // changes.
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    Json settings = LoadIntegrations(manager);
    ApplyIntegrationsRequest(settings, call.body);
    if (!SaveIntegrations(manager, settings, &error)) return SendSuiteError(reply, 500, error);
  }
  Json body = Json::object();
  body["ok"] = true;
  body["message"] = "Saved Paystack, MSpace Bulk SMS & Hardware preferences.";
  SendSuiteJson(reply, body);
}

}  // namespace hrp
