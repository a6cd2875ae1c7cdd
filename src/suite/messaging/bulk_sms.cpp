/*
 * Handles the SMS send route. It reads the recipients and message text, loads the saved
 * integration settings under the manager lock, and hands the send to the modem or gateway sender.
 * That sender's status and body become the reply.
 */
#include "suite/messaging/bulk_sms.h"

#include <mutex>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/integration_settings.h"

namespace hrp {

void SmsSendRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const Json& body = call.body;
  // A string "recipient" member wins; otherwise "recipients" is read.
  std::string recipient = body.contains("recipient") && body["recipient"].is_string()
                              ? TextMember(body, "recipient")
                              : TextMember(body, "recipients");
  recipient = Trim(recipient);
  std::string message = Trim(TextMember(body, "message"));
  if (recipient.empty() || message.empty()) {
    return SendSuiteError(reply, 422,
                          "Recipient phone number(s) and SMS message text are required.");
  }

  Json settings;
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    settings = LoadIntegrations(manager);
  }
  std::string channel = ToLowerAscii(
      Trim(TextMember(body, "channel", TextMember(settings, "defaultSmsChannel", "mspace"))));
  // Only "modem" picks the modem sender; every other channel value goes to the gateway sender.
  SmsSendResult result =
      channel == "modem"
          ? SendModemSms(manager, settings, TextMember(body, "modemPort"), recipient, message)
          : SendMspaceSms(manager, body, settings, recipient, message);
  SendSuiteJson(reply, result.body, result.status);
}

}  // namespace hrp
