// Customer payments against fake Paystack and PayPal servers: the exact requests each gateway
// receives, the fall-back from the M-Pesa prompt to a checkout link, the status routes and the
// capture of an approved PayPal order.
#include <gtest/gtest.h>

#include <regex>

#include "fakes/fake_http_server.h"
#include "suite/messaging/integration_settings.h"
#include "suite/records/payments_paypal.h"
#include "suite/records/payments_paystack.h"
#include "suite/records/records_fixture.h"

namespace hrp {
namespace {

using testing::CallResult;
using testing::FakeHttpServer;
using testing::RecordsEnv;
using testing::ScriptedReply;

// Each gateway's base-URL variable points at its own fake server, so no real gateway is reached.
// TearDown undoes them in reverse before the base fixture.
class PaymentsTest : public testing::RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    paystack_env_ = std::make_unique<RecordsEnv>("QUELVO_PAYSTACK_URL", paystack_.base_url());
    paypal_env_ = std::make_unique<RecordsEnv>("QUELVO_PAYPAL_URL", paypal_live_.base_url());
    sandbox_env_ =
        std::make_unique<RecordsEnv>("QUELVO_PAYPAL_SANDBOX_URL", paypal_sandbox_.base_url());
  }
  void TearDown() override {
    sandbox_env_.reset();
    paypal_env_.reset();
    paystack_env_.reset();
    RecordsFixture::TearDown();
  }
  // Starts from DefaultIntegrations and overwrites only the given keys. Each call therefore
  // replaces earlier configuration instead of adding to it. The ASSERT leaves only this helper on
  // failure, not the test.
  void Configure(const Json& changes) {
    Json settings = DefaultIntegrations();
    for (const auto& [key, value] : changes.items()) settings[key] = value;
    ASSERT_TRUE(SaveIntegrations(manager(), settings));
  }
  void ConfigurePaystack() { Configure(Json{{"paystackSecretKey", "sk_test_abc"}}); }
  void ConfigurePaypal(const std::string& mode = "live") {
    Configure(Json{{"paypalClientId", "CID"}, {"paypalClientSecret", "SEC"}, {"paypalMode", mode}});
  }
  // "METHOD path" strings in the order the server recorded them.
  std::vector<std::string> Paths(const FakeHttpServer& server) {
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
      paths.push_back(request.method + " " + request.path);
    return paths;
  }

  FakeHttpServer paystack_;
  FakeHttpServer paypal_live_;
  FakeHttpServer paypal_sandbox_;
  std::unique_ptr<RecordsEnv> paystack_env_, paypal_env_, sandbox_env_;
};

TEST(PaymentAmountsTest, MinorUnitsRoundHalvesToEven) {
  EXPECT_EQ(ToMinorUnits(1500.5), 150050);
  EXPECT_EQ(ToMinorUnits(0.125), 12);  // 12.5 -> 12
  EXPECT_EQ(ToMinorUnits(0.375), 38);  // 37.5 -> 38
  EXPECT_EQ(ToMinorUnits(1e300), 9000000000000000);
  EXPECT_EQ(TwoDecimals(1500.5), "1500.50");
}

// Without a secret key the charge is refused before the amount is read. With a key, a text amount,
// zero, a negative and a missing amount all get the same 422, and Paystack never hears of any of
// them.
TEST_F(PaymentsTest, ChargeRefusalsCallNobody) {
  CallResult unconfigured = Call("POST", "customer-paystack/charge", Json{{"amount", 10}});
  EXPECT_EQ(unconfigured.status, 422);
  EXPECT_EQ(unconfigured.json["error"],
            "Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in "
            "Paystack & Bulk SMS settings first.");
  ConfigurePaystack();
  for (const Json& body :
       {Json{{"amount", "1500"}}, Json{{"amount", 0}}, Json{{"amount", -3}}, Json::object()}) {
    SCOPED_TRACE(body.dump());
    CallResult result = Call("POST", "customer-paystack/charge", body);
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json,
              (Json{{"ok", false}, {"error", "Enter a payment amount greater than zero."}}));
  }
  EXPECT_EQ(paystack_.request_count(), 0u);
}

// "0712 345 678" becomes +254712345678, and 1500.5 becomes 150050 minor units and the text
// "1500.50". The email "none" is replaced by a default address.
TEST_F(PaymentsTest, MpesaPromptSendsTheExactCharge) {
  ConfigurePaystack();
  paystack_.Reply("POST", "/charge", ScriptedReply::Json(R"({"status":true})"));
  CallResult result = Call("POST", "customer-paystack/charge",
                           Json{{"amount", 1500.5}, {"phone", "0712 345 678"}, {"email", "none"}});
  ASSERT_EQ(result.status, 200) << result.json.dump();
  const std::string reference = result.json["reference"];
  // MERCH_, then 14 digits, an underscore and 3 more digits.
  EXPECT_TRUE(std::regex_match(reference, std::regex("MERCH_[0-9]{14}_[0-9]{3}"))) << reference;
  Json expected = Json::object();
  expected["ok"] = true;
  expected["reference"] = reference;
  expected["phone"] = "+254712345678";
  expected["amount"] = "1500.50";
  expected["message"] =
      "M-Pesa STK prompt sent to customer (+254712345678). Watching for confirmation...";
  EXPECT_EQ(result.json, expected);

  ASSERT_EQ(paystack_.request_count(), 1u);
  auto sent = paystack_.last_request();
  EXPECT_EQ(sent.path, "/charge");
  EXPECT_EQ(sent.Header("Authorization"), "Bearer sk_test_abc");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  // Compared as exact text, so key order and the absence of spaces are part of what the gateway
  // receives.
  EXPECT_EQ(sent.body,
            R"({"email":"customer@quelvo.com","amount":150050,"currency":"KES","reference":")" +
                reference +
                R"(","mobile_money":{"phone":"+254712345678","provider":"mpesa"},"metadata":)"
                R"({"description":"HR & Payroll Management System Customer Payment",)"
                R"("app_slug":"hr-payroll-system"}})");
}

TEST_F(PaymentsTest, CheckoutLinkWhenThePromptIsSkippedOrRefused) {
  // " usd " is trimmed and upper-cased. /charge answers status false with 400, which forces the
  // fallback in the third row.
  Configure(Json{{"paystackSecretKey", "sk_live_k"}, {"paystackCurrency", " usd "}});
  paystack_.Reply("POST", "/charge", ScriptedReply::Json(R"({"status":false})", 400));
  paystack_.Reply(
      "POST", "/transaction/initialize",
      ScriptedReply::Json(R"({"status":true,"data":{"authorization_url":"https://pay/x"}})"));
  struct Case {
    const char* name;
    Json body;
    std::vector<std::string> paths;
  };
  // The prompt is skipped when hostedOnly is set or the phone has no digits, and it is tried first
  // otherwise. Every row ends at /transaction/initialize, with amount 20 sent as 2000 and no phone
  // fields.
  const Case cases[] = {
      {"hosted only",
       Json{{"amount", 20}, {"phone", "0712345678"}, {"hostedOnly", true}},
       {"POST /transaction/initialize"}},
      {"empty phone",
       Json{{"amount", 20}, {"phone", "no digits"}},
       {"POST /transaction/initialize"}},
      {"prompt refused",
       Json{{"amount", 20}, {"phone", "0712345678"}},
       {"POST /charge", "POST /transaction/initialize"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Cleared per row so Paths shows only this call's requests.
    paystack_.ClearRequests();
    CallResult result = Call("POST", "customer-paystack/charge", row.body);
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.json["fallback_checkout"], true);
    EXPECT_EQ(result.json["authorization_url"], "https://pay/x");
    EXPECT_EQ(result.json["message"],
              "Paystack checkout link ready. Watching live for customer payment confirmation...");
    EXPECT_EQ(Paths(paystack_), row.paths);
    EXPECT_EQ(paystack_.last_request().body,
              R"({"email":"customer@quelvo.com","amount":2000,"currency":"USD","reference":")" +
                  result.json["reference"].get<std::string>() + R"("})");
  }
  // A successful reply without data.authorization_url counts as a rejection and gives 502. The
  // trimmed body email is still sent.
  paystack_.Reply("POST", "/transaction/initialize", ScriptedReply::Json(R"({"status":true})"));
  CallResult failed = Call("POST", "customer-paystack/charge",
                           Json{{"amount", 20}, {"email", " shop@x.co "}, {"hostedOnly", true}});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.json["error"],
            "Paystack rejected customer charge initiation. Check your Merchant Paystack Secret "
            "Key and currency.");
  EXPECT_NE(paystack_.last_request().body.find(R"("email":"shop@x.co")"), std::string::npos);
}

TEST_F(PaymentsTest, PaystackVerifyReportsTheGatewayState) {
  // A reference that is blank after trimming counts as missing, and that is checked before the
  // key.
  CallResult missing = Call("GET", "customer-paystack/verify", Json(), "other=1&reference= ");
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.json, (Json{{"ok", false}, {"paid", false}, {"error", "Missing reference."}}));
  CallResult unconfigured = Call("GET", "customer-paystack/verify", Json(), "reference=R1");
  EXPECT_EQ(unconfigured.status, 422);
  EXPECT_EQ(unconfigured.json["error"], "Merchant Paystack Secret Key not configured.");

  ConfigurePaystack();
  paystack_.Reply("GET", "/transaction/verify/R1",
                  ScriptedReply::Json(R"({"data":{"status":"Success","amount":150050,)"
                                      R"("gateway_response":"Approved"}})"));
  // The gateway's "Success" is reported lower-cased, and its minor-unit amount becomes "1500.50".
  // The verify call is a GET with an empty body.
  CallResult paid = Call("GET", "customer-paystack/verify", Json(), "reference=R1");
  EXPECT_EQ(paid.status, 200);
  EXPECT_EQ(paid.json, (Json{{"ok", true},
                             {"paid", true},
                             {"status", "success"},
                             {"reference", "R1"},
                             {"amount", "1500.50"},
                             {"gateway_response", "Approved"}}));
  EXPECT_EQ(paystack_.last_request().Header("Authorization"), "Bearer sk_test_abc");
  EXPECT_EQ(paystack_.last_request().body, "");

  paystack_.Reply("GET", "/transaction/verify/R2", ScriptedReply::Text("gateway down", 503));
  // A gateway error is not reported as a failure, only as unpaid and pending.
  CallResult pending = Call("GET", "customer-paystack/verify", Json(), "reference=R2");
  EXPECT_EQ(pending.json, (Json{{"ok", true}, {"paid", false}, {"status", "pending"}}));
}

TEST_F(PaymentsTest, PaypalCreateSendsTokenAndOrderToTheSandbox) {
  // A text amount is refused before credentials are looked at.
  CallResult no_amount = Call("POST", "customer-paypal/create", Json{{"amountUsd", "5"}});
  EXPECT_EQ(no_amount.status, 422);
  EXPECT_EQ(no_amount.json["error"], "Enter a valid USD amount greater than 0.");
  CallResult no_creds = Call("POST", "customer-paypal/create", Json{{"amountUsd", 5}});
  EXPECT_EQ(no_creds.status, 422);
  EXPECT_EQ(no_creds.json["error"],
            "Save your Merchant PayPal Client ID and Secret Key above first.");

  // The mode is trimmed and matched in any case, so " SandBox " sends everything to the sandbox
  // server and nothing to live.
  ConfigurePaypal(" SandBox ");
  paypal_sandbox_.Reply("POST", "/v1/oauth2/token",
                        ScriptedReply::Json(R"({"access_token":"TOK"})"));
  paypal_sandbox_.Reply(
      "POST", "/v2/checkout/orders",
      ScriptedReply::Json(R"({"id":"ORD1","links":[{"rel":"self","href":"s"},)"
                          R"({"rel":"approve","href":"https://paypal/approve/ORD1"}]})"));
  CallResult created =
      Call("POST", "customer-paypal/create", Json{{"amountUsd", 12.5}, {"description", " Tee "}});
  ASSERT_EQ(created.status, 200) << created.json.dump();
  EXPECT_EQ(created.json,
            (Json{{"ok", true},
                  {"orderId", "ORD1"},
                  {"approve_url", "https://paypal/approve/ORD1"},
                  {"amountUsd", "12.50"},
                  {"message",
                   "PayPal checkout opened ($12.50 USD). Watching live for confirmation..."}}));
  EXPECT_EQ(paypal_live_.request_count(), 0u);
  // First the token request with client-credentials form data, then the order with the returned
  // bearer token. The approve_url is taken from the link whose rel is "approve".
  auto requests = paypal_sandbox_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic Q0lEOlNFQw==");  // CID:SEC
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "grant_type=client_credentials");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer TOK");
  // The description is trimmed and the value has exactly two decimals.
  EXPECT_EQ(requests[1].body,
            R"({"intent":"CAPTURE","purchase_units":[{"description":"Tee","amount":)"
            R"({"currency_code":"USD","value":"12.50"}}],"application_context":)"
            R"({"shipping_preference":"NO_SHIPPING","user_action":"PAY_NOW"}})");
}

TEST_F(PaymentsTest, PaypalCreateFailures) {
  ConfigurePaypal();
  struct Case {
    const char* name;
    ScriptedReply token;
    ScriptedReply order;
    int status;
    const char* error;
  };
  // Each failure gives 502 with ok false. The link rel must be exactly lower-case "approve", so
  // "Approve" with a 201 still counts as no approval link.
  const Case cases[] = {
      {"token refused", ScriptedReply::Json(R"({"error":"invalid_client"})", 401),
       ScriptedReply::Json("{}"), 502, "PayPal rejected Merchant Client ID / Secret."},
      {"token not JSON", ScriptedReply::Text("<html>"), ScriptedReply::Json("{}"), 502,
       "Invalid PayPal token response."},
      {"no approve link", ScriptedReply::Json(R"({"access_token":"T"})"),
       ScriptedReply::Json(R"({"id":"ORD2","links":[{"rel":"Approve","href":"h"}]})", 201), 502,
       "PayPal did not return an approval link. Verify your Merchant PayPal credentials."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    paypal_live_.Reply("POST", "/v1/oauth2/token", row.token);
    paypal_live_.Reply("POST", "/v2/checkout/orders", row.order);
    CallResult result = Call("POST", "customer-paypal/create", Json{{"amountUsd", 1}});
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.json, (Json{{"ok", false}, {"error", row.error}}));
  }
  // Live mode leaves the sandbox server untouched in every row.
  EXPECT_EQ(paypal_sandbox_.request_count(), 0u);
}

TEST_F(PaymentsTest, PaypalVerifyCapturesAnApprovedOrder) {
  // A missing orderId gives 422, but missing credentials give 200 with ok false, unlike the
  // Paystack verify route.
  CallResult missing = Call("GET", "customer-paypal/verify", Json(), "orderId=");
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.json, (Json{{"ok", false}, {"paid", false}, {"error", "Missing orderId."}}));
  CallResult unconfigured = Call("GET", "customer-paypal/verify", Json(), "orderId=ORD1");
  EXPECT_EQ(unconfigured.status, 200);
  EXPECT_EQ(unconfigured.json, (Json{{"ok", false},
                                     {"paid", false},
                                     {"error", "Merchant PayPal credentials not configured."}}));

  ConfigurePaypal();
  // The order's lower-case "approved" status triggers a capture. The capture's "COMPLETED", with a
  // 201, is reported lower-cased as paid.
  paypal_live_.Reply("POST", "/v1/oauth2/token", ScriptedReply::Json(R"({"access_token":"T"})"));
  paypal_live_.Reply("GET", "/v2/checkout/orders/ORD1",
                     ScriptedReply::Json(R"({"status":"approved"})"));
  paypal_live_.Reply("POST", "/v2/checkout/orders/ORD1/capture",
                     ScriptedReply::Json(R"({"status":"COMPLETED"})", 201));
  CallResult result = Call("GET", "customer-paypal/verify", Json(), "orderId=ORD1");
  EXPECT_EQ(result.json,
            (Json{{"ok", true}, {"paid", true}, {"status", "completed"}, {"reference", "ORD1"}}));
  auto capture = paypal_live_.last_request();
  EXPECT_EQ(capture.method + " " + capture.path, "POST /v2/checkout/orders/ORD1/capture");
  EXPECT_EQ(capture.body, "{}");
  EXPECT_EQ(capture.Header("Content-Type"), "application/json");
  EXPECT_EQ(capture.Header("Authorization"), "Bearer T");

  // A token reply without access_token makes verify report pending instead of an error.
  paypal_live_.Reply("POST", "/v1/oauth2/token", ScriptedReply::Json("{}"));
  CallResult pending = Call("GET", "customer-paypal/verify", Json(), "orderId=ORD1");
  EXPECT_EQ(pending.json, (Json{{"ok", true}, {"paid", false}, {"status", "pending"}}));
}

}  // namespace
}  // namespace hrp
