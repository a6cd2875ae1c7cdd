/*
 * Talks to PayPal's REST API for customer payments. Each route reads the settings under the
 * manager lock and releases it, fetches an OAuth2 access token with the client credentials, then
 * calls the orders API with that token as a bearer header. The create route builds a CAPTURE order
 * and returns its approval link. The verify route reads the order's status, captures the order
 * when it is APPROVED, and reports paid only for COMPLETED.
 */
#include "suite/records/payments_paypal.h"

#include <openssl/evp.h>

#include <mutex>
#include <optional>
#include <vector>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/integration_settings.h"
#include "suite/outbound/http_client.h"
#include "suite/outbound/script_host.h"
#include "suite/outbound/service_urls.h"
#include "suite/records/payments_paystack.h"

namespace hrp {
namespace {

constexpr const char* kJson = "application/json";

// Holds the trimmed client ID and secret, and the base URL of either the sandbox or the live
// service.
struct PaypalSettings {
  std::string client_id;
  std::string secret;
  std::string base_url;
};

PaypalSettings LoadPaypalSettings(TQuelvoManager& manager) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json settings = LoadIntegrations(manager);
  PaypalSettings out;
  out.client_id = Trim(TextMember(settings, "paypalClientId"));
  out.secret = Trim(TextMember(settings, "paypalClientSecret"));
  // A missing mode defaults to live. Only "sandbox", in any letter case and with surrounding
  // spaces trimmed, selects the sandbox.
  const bool sandbox = ToLowerAscii(Trim(TextMember(settings, "paypalMode", "live"))) == "sandbox";
  out.base_url = ServiceBaseUrl(sandbox ? ServiceId::kPaypalSandbox : ServiceId::kPaypal);
  return out;
}

// The access token, or the sentence saying why there is none.
struct TokenResult {
  std::string token;
  std::string error;
};

// Uses the client-credentials grant: a form-encoded body and Basic authorization built from the ID
// and secret. A reply that parses but has no access_token is read as rejected credentials.
TokenResult GetAccessToken(const PaypalSettings& settings) {
  HttpResult result =
      HttpRequest("POST", settings.base_url + "/v1/oauth2/token", "grant_type=client_credentials",
                  "application/x-www-form-urlencoded", kJson,
                  {PaypalBasicAuthorization(settings.client_id, settings.secret)});
  if (!result.success) return {"", "Could not connect to PayPal OAuth2 server."};
  std::optional<Json> parsed = ParseJson(result.body);
  if (!parsed) return {"", "Invalid PayPal token response."};
  std::string token = TextMember(*parsed, "access_token");
  if (token.empty()) return {"", "PayPal rejected Merchant Client ID / Secret."};
  return {token, ""};
}

std::vector<std::string> Bearer(const std::string& token) {
  return {"Authorization: Bearer " + token};
}

// A reply counts only when the transfer completed and the body is a JSON object. An array or
// scalar body gives nothing.
std::optional<Json> ObjectReply(const HttpResult& result) {
  if (!result.success) return std::nullopt;
  std::optional<Json> parsed = ParseJson(result.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

void SendPending(SuiteReply& reply) {
  Json out = Json::object();
  out["ok"] = true;
  out["paid"] = false;
  out["status"] = "pending";
  SendSuiteJson(reply, out);
}

}  // namespace

std::string PaypalBasicAuthorization(const std::string& client_id, const std::string& secret) {
  const std::string plain = client_id + ":" + secret;
  // Base64 turns each 3 input bytes into 4 characters, rounded up, and one more byte holds the
  // terminator that EVP_EncodeBlock writes. For example, 9 bytes need 12 characters and a 13-byte
  // buffer.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  // Cuts off the terminator and any unused space. A zero or negative length leaves an empty
  // credential.
  encoded.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return "Authorization: Basic " + encoded;
}

void PaypalCreateRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const Json& body = call.body;
  auto amount_it = body.find("amountUsd");
  const double amount =
      amount_it != body.end() && amount_it->is_number() ? amount_it->get<double>() : 0.0;
  // A missing, non-numeric, zero or negative amount is refused. The negated comparison also
  // refuses NaN.
  if (!(amount > 0)) return SendSuiteError(reply, 422, "Enter a valid USD amount greater than 0.");
  const std::string description =
      Trim(TextMember(body, "description", manager.app_name() + " Customer Payment"));
  const bool open_browser = BoolMember(body, "openBrowser", false);

  const PaypalSettings settings = LoadPaypalSettings(manager);
  if (settings.client_id.empty() || settings.secret.empty())
    return SendSuiteError(reply, 422,
                          "Save your Merchant PayPal Client ID and Secret Key above first.");
  const TokenResult token = GetAccessToken(settings);
  // A token failure answers 502 with the sentence that GetAccessToken chose.
  if (token.token.empty()) return SendSuiteError(reply, 502, token.error);

  // The two-decimal text is both sent to PayPal and echoed back, so 12.5 becomes "12.50" in each.
  const std::string value = TwoDecimals(amount);
  Json order = Json::object();
  order["intent"] = "CAPTURE";
  Json unit = Json::object();
  unit["description"] = description;
  unit["amount"] = Json{{"currency_code", "USD"}, {"value", value}};
  order["purchase_units"] = Json::array({unit});
  order["application_context"] =
      Json{{"shipping_preference", "NO_SHIPPING"}, {"user_action", "PAY_NOW"}};
  HttpResult created = HttpRequest("POST", settings.base_url + "/v2/checkout/orders",
                                   DumpJson(order), kJson, kJson, Bearer(token.token));
  if (!created.success) return SendSuiteError(reply, 502, "Could not create PayPal order.");

  std::string order_id;
  std::string approve_url;
  // Takes the order ID and the first link whose rel is approve. A non-object reply leaves both
  // empty and falls through to the 502 below.
  if (std::optional<Json> answer = ObjectReply(created)) {
    order_id = TextMember(*answer, "id");
    auto links = answer->find("links");
    if (links != answer->end() && links->is_array()) {
      for (const Json& link : *links) {
        if (link.is_object() && TextMember(link, "rel") == "approve") {
          approve_url = TextMember(link, "href");
          break;
        }
      }
    }
  }
  if (order_id.empty() || approve_url.empty())
    return SendSuiteError(
        reply, 502,
        "PayPal did not return an approval link. Verify your Merchant PayPal credentials.");
  if (open_browser) OpenBrowserUrl(approve_url);
  Json out = Json::object();
  out["ok"] = true;
  out["orderId"] = order_id;
  out["approve_url"] = approve_url;
  out["amountUsd"] = value;
  out["message"] = "PayPal checkout opened ($" + value + " USD). Watching live for confirmation...";
  SendSuiteJson(reply, out);
}

void PaypalVerifyRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const std::string order_id = Trim(QueryValue(call.request.query, "orderId"));
  auto refuse = [&reply](const char* error, int status) {
    Json out = Json::object();
    out["ok"] = false;
    out["paid"] = false;
    out["error"] = error;
    SendSuiteJson(reply, out, status);
  };
  if (order_id.empty()) return refuse("Missing orderId.", 422);
  const PaypalSettings settings = LoadPaypalSettings(manager);
  if (settings.client_id.empty() || settings.secret.empty())
    return refuse("Merchant PayPal credentials not configured.", 200);
  const TokenResult token = GetAccessToken(settings);
  // Token and fetch failures report pending with no error, so the interface keeps polling.
  if (token.token.empty()) return SendPending(reply);

  const std::string order_url = settings.base_url + "/v2/checkout/orders/" + UrlEncode(order_id);
  HttpResult fetched = HttpRequest("GET", order_url, "", "", kJson, Bearer(token.token));
  if (!fetched.success) return SendPending(reply);
  std::string status = "PENDING";
  if (std::optional<Json> answer = ObjectReply(fetched))
    status = ToUpperAscii(TextMember(*answer, "status", "PENDING"));
  if (status == "APPROVED") {
    std::optional<Json> captured = ObjectReply(
        HttpRequest("POST", order_url + "/capture", "{}", kJson, kJson, Bearer(token.token)));
    // The capture reply's status replaces APPROVED when present. If the capture reply is
    // unreadable, the status stays APPROVED and the next poll tries the capture again.
    if (captured) status = ToUpperAscii(TextMember(*captured, "status", status));
  }
  Json out = Json::object();
  out["ok"] = true;
  out["paid"] = status == "COMPLETED";
  out["status"] = ToLowerAscii(status);
  out["reference"] = order_id;
  SendSuiteJson(reply, out);
}

}  // namespace hrp
