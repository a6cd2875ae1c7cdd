// Customer payments through Paystack: an M-Pesa payment prompt pushed to the customer's phone,
// falling back to a hosted checkout link, and the status route the interface polls until the
// payment is confirmed. Nothing is stored: the payment reference is the only handle.
//
// The merchant's secret key and currency come from the integration settings, read fresh under
// the manager lock for each request; the lock is never held during the calls to Paystack.
// Free functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// Sent to Paystack when the customer gave no usable e-mail address (Paystack requires one).
inline constexpr const char* kPlaceholderCustomerEmail = "customer@quelvo.com";

// An amount in major units as whole minor units: times 100, halves to the even neighbour.
int64_t ToMinorUnits(double amount);

// A number as text with exactly two decimals ("1500.50").
std::string TwoDecimals(double amount);

// POST /api/quelvo/customer-paystack/charge and GET /api/quelvo/customer-paystack/verify.
void PaystackChargeRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
void PaystackVerifyRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
