// Customer payments through PayPal: an order in US dollars whose approval link the customer
// opens, and the status route the interface polls, which captures an approved order the first
// time it sees one. Nothing is stored: the PayPal order ID is the only handle.
//
// The merchant's client ID, secret and mode (live or sandbox) come from the integration
// settings, read fresh under the manager lock for each request; the lock is never held during
// the calls to PayPal. Free functions; thread-safe.
#pragma once

#include <string>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// "Authorization: Basic " and the standard Base64 of "id:secret", no line breaks.
std::string PaypalBasicAuthorization(const std::string& client_id, const std::string& secret);

// POST /api/quelvo/customer-paypal/create and GET /api/quelvo/customer-paypal/verify.
void PaypalCreateRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
void PaypalVerifyRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
