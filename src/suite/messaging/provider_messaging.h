// Provider messaging: one SMS, e-mail or WhatsApp message sent through the provider the user chose
// in the integration settings (or names in the request, to test it before saving). Each provider
// is one fixed HTTPS call; its base URL comes from the service URL table, so tests and
// installations can point it elsewhere. SMS through the MSpace gateway is handed to the bulk-SMS
// sender.
//
// Stateless; settings are loaded fresh per request and no lock is held during a provider call.
#pragma once

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// POST /api/quelvo/messaging/send.
void MessagingSendRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
