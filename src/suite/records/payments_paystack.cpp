/*
 * Talks to Paystack for customer payments, with the merchant's secret key as a bearer token. The
 * charge route first tries an M-Pesa mobile-money charge when a phone is given and hosted checkout
 * is not forced. Otherwise, or if that charge fails, it initializes a hosted transaction and
 * returns its authorization URL. Both attempts use one freshly made reference, which the verify
 * route later looks up. Amounts go to Paystack as minor units from ToMinorUnits and come back to
 * the interface as two-decimal text.
 */
#include "suite/records/payments_paystack.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>

#include "format/clock.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/integration_settings.h"
#include "suite/outbound/http_client.h"
#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

constexpr const char* kJson = "application/json";

struct PaystackSettings {
  std::string secret_key;
  std::string currency;
};

PaystackSettings LoadPaystackSettings(TQuelvoManager& manager) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json settings = LoadIntegrations(manager);
  PaystackSettings out;
  out.secret_key = Trim(TextMember(settings, "paystackSecretKey"));
  // The currency defaults to KES and is upper-cased, so " kes " becomes KES.
  out.currency = ToUpperAscii(Trim(TextMember(settings, "paystackCurrency", "KES")));
  return out;
}

// "MERCH_" + local yyyymmddhhnnss + "_" + a random number from 100 to 998.
std::string NewPaymentReference() {
  // Each thread has its own generator, seeded once from random_device, so concurrent requests
  // never share generator state.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(100, 998);
  std::tm local = LocalNow();
  char text[96];
  std::snprintf(text, sizeof text, "MERCH_%04d%02d%02d%02d%02d%02d_%d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                pick(random));
  return text;
}

std::vector<std::string> Bearer(const std::string& key) { return {"Authorization: Bearer " + key}; }

// The reply body as a JSON object, or nothing.
std::optional<Json> ObjectReply(const HttpResult& result) {
  if (!result.success) return std::nullopt;
  std::optional<Json> parsed = ParseJson(result.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// Reads Paystack's success flag: only a JSON boolean true counts. A string "true" or a missing
// member reads as false.
bool StatusTrue(const Json& reply) {
  auto it = reply.find("status");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

int64_t ToMinorUnits(double amount) {
  // nearbyint rounds in the current mode; pin it to nearest-even for money.
  const int saved = std::fegetround();
  // The mode is set around this one nearbyint call and restored right after, so the rest of the
  // thread keeps its own rounding mode.
  std::fesetround(FE_TONEAREST);
  // Exact halves go to the even neighbour: 0.125 times 100 is exactly 12.5, which becomes 12, and
  // 1500.5 becomes 150050.
  const double minor = std::nearbyint(amount * 100.0);
  std::fesetround(saved);
  // Converting a double beyond the integer range is undefined; such an amount is absurd anyway,
  // so it is capped and left for the gateway to refuse.
  constexpr double kLargest = 9e15;
  // The checks are written as negated comparisons, so a NaN product also lands on the positive
  // cap.
  if (!(minor < kLargest)) return static_cast<int64_t>(kLargest);
  if (!(minor > -kLargest)) return -static_cast<int64_t>(kLargest);
  return static_cast<int64_t>(minor);
}

std::string TwoDecimals(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

void PaystackChargeRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const PaystackSettings settings = LoadPaystackSettings(manager);
  if (settings.secret_key.empty())
    return SendSuiteError(reply, 422,
                          "Configure your Merchant Paystack Secret Key (sk_live_... or "
                          "sk_test_...) in Paystack & Bulk SMS settings first.");

  const Json& body = call.body;
  const std::string reference = NewPaymentReference();
  auto amount_it = body.find("amount");
  const double amount =
      amount_it != body.end() && amount_it->is_number() ? amount_it->get<double>() : 0.0;
  // NaN never reaches here (JSON has none); a huge value is refused by the gateway.
  if (!(amount > 0)) return SendSuiteError(reply, 422, "Enter a payment amount greater than zero.");
  const std::string phone = NormalizeKenyanPhone(TextMember(body, "phone"));
  std::string email = Trim(TextMember(body, "email"));
  // Any text without an @, including none at all, is replaced by the placeholder address.
  if (email.find('@') == std::string::npos) email = kPlaceholderCustomerEmail;
  const std::string description =
      Trim(TextMember(body, "description", manager.app_name() + " Customer Payment"));
  const bool hosted_only = BoolMember(body, "hostedOnly", false);
  // For example, an amount of 1500.5 is sent as 150050.
  const int64_t minor = ToMinorUnits(amount);
  const std::string base = ServiceBaseUrl(ServiceId::kPaystack);

  // A phone that NormalizeKenyanPhone turns into empty text skips the mobile-money attempt and
  // goes straight to the hosted checkout.
  if (!hosted_only && !phone.empty()) {
    Json charge = Json::object();
    charge["email"] = email;
    charge["amount"] = minor;
    charge["currency"] = settings.currency;
    charge["reference"] = reference;
    charge["mobile_money"] = Json{{"phone", phone}, {"provider", "mpesa"}};
    charge["metadata"] = Json{{"description", description}, {"app_slug", manager.app_slug()}};
    std::optional<Json> answer = ObjectReply(HttpRequest(
        "POST", base + "/charge", DumpJson(charge), kJson, kJson, Bearer(settings.secret_key)));
    // An unreachable gateway, an unreadable reply or a false status does not fail the request.
    // Control falls through to the hosted checkout with the same reference.
    if (answer && StatusTrue(*answer)) {
      Json out = Json::object();
      out["ok"] = true;
      out["reference"] = reference;
      out["phone"] = phone;
      out["amount"] = TwoDecimals(amount);
      out["message"] =
          "M-Pesa STK prompt sent to customer (" + phone + "). Watching for confirmation...";
      return SendSuiteJson(reply, out);
    }
  }

  Json init = Json::object();
  init["email"] = email;
  init["amount"] = minor;
  init["currency"] = settings.currency;
  init["reference"] = reference;
  std::optional<Json> answer =
      ObjectReply(HttpRequest("POST", base + "/transaction/initialize", DumpJson(init), kJson,
                              kJson, Bearer(settings.secret_key)));
  if (answer && StatusTrue(*answer)) {
    // value() gives null when data is missing, so the object check below covers both absent and
    // wrongly typed data.
    const Json data = answer->value("data", Json());
    if (data.is_object() && data.contains("authorization_url")) {
      Json out = Json::object();
      out["ok"] = true;
      out["fallback_checkout"] = true;
      out["reference"] = reference;
      // The URL is copied as Paystack sent it, whatever its JSON type.
      out["authorization_url"] = data["authorization_url"];
      out["message"] =
          "Paystack checkout link ready. Watching live for customer payment confirmation...";
      return SendSuiteJson(reply, out);
    }
  }
  // Reached when the initialize call fails, answers with status false, or has no authorization
  // URL.
  SendSuiteError(reply, 502,
                 "Paystack rejected customer charge initiation. Check your Merchant Paystack "
                 "Secret Key and currency.");
}

void PaystackVerifyRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  auto refuse = [&reply](const char* error) {
    Json out = Json::object();
    out["ok"] = false;
    out["paid"] = false;
    out["error"] = error;
    // Both refusals answer 422 with ok false and paid false.
    SendSuiteJson(reply, out, 422);
  };
  const std::string reference = Trim(QueryValue(call.request.query, "reference"));
  if (reference.empty()) return refuse("Missing reference.");
  const PaystackSettings settings = LoadPaystackSettings(manager);
  if (settings.secret_key.empty()) return refuse("Merchant Paystack Secret Key not configured.");

  std::optional<Json> answer = ObjectReply(HttpRequest(
      "GET", ServiceBaseUrl(ServiceId::kPaystack) + "/transaction/verify/" + UrlEncode(reference),
      "", "", kJson, Bearer(settings.secret_key)));
  Json out = Json::object();
  out["ok"] = true;
  out["paid"] = false;
  // A failed call, or a reply without a data object, reads as pending with ok true, so the
  // interface keeps polling.
  if (!answer || !answer->contains("data") || !(*answer)["data"].is_object()) {
    out["status"] = "pending";
    return SendSuiteJson(reply, out);
  }
  const Json& data = (*answer)["data"];
  const std::string status = ToLowerAscii(TextMember(data, "status", "pending"));
  // Paystack reports the amount in minor units, so 150050 becomes 1500.50 in the reply. A missing
  // amount gives 0.00.
  const double amount = static_cast<double>(IntMember(data, "amount", 0)) / 100.0;
  // Only a status of success, in any letter case, counts as paid.
  out["paid"] = status == "success";
  out["status"] = status;
  out["reference"] = reference;
  out["amount"] = TwoDecimals(amount);
  out["gateway_response"] = TextMember(data, "gateway_response");
  SendSuiteJson(reply, out);
}

}  // namespace hrp
