// Bulk SMS: the route POST /api/quelvo/sms/send and its two senders — the MSpace bulk-SMS
// gateway (HTTP, three request modes) and a USB GSM modem driven with AT commands on a serial
// port. Both record each dispatch in the message log. The provider messaging route hands its
// "mspace" SMS case to SendMspaceSms.
//
// Stateless. Settings are loaded under the manager lock and released before any outside call;
// modem numbers are sent strictly one after another on the caller's thread.
#pragma once

#include <string>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// A sender's reply: the status code and the JSON object to send.
struct SmsSendResult {
  int status = 200;
  Json body;
};

// Sends through the MSpace gateway. The API key, user name, sender ID and method come from the
// request when it holds them as text (to test credentials before saving), else from `settings`.
SmsSendResult SendMspaceSms(TQuelvoManager& manager, const Json& request, const Json& settings,
                            const std::string& recipient, const std::string& message);

// Sends through the GSM modem on `request_port` (or the saved modemPort), one number at a time.
// Only serial device paths are opened.
SmsSendResult SendModemSms(TQuelvoManager& manager, const Json& settings,
                           const std::string& request_port, const std::string& recipients,
                           const std::string& message);

// POST /api/quelvo/sms/send.
void SmsSendRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
