// SMS through a USB GSM modem: the recipient list split and normalised to Kenyan international
// form, one AT conversation per number, strictly in sequence, and one log entry per dispatch.
#include <sstream>
#include <vector>

#include "platform/serial_port.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/bulk_sms.h"
#include "suite/messaging/message_log.h"
#include "suite/messaging/modem_commands.h"

namespace hrp {
namespace {

// Every refusal is status 422 with ok false and the error text.
SmsSendResult Refused(const std::string& error) {
  SmsSendResult result;
  result.status = 422;
  result.body = Json::object();
  result.body["ok"] = false;
  result.body["error"] = error;
  return result;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, ',')) pieces.push_back(piece);
  // getline yields no piece after a trailing comma, so one is added: "a,b," gives three pieces,
  // and the reported total counts them all.
  if (!text.empty() && text.back() == ',') pieces.emplace_back();
  return pieces;
}

}  // namespace

SmsSendResult SendModemSms(TQuelvoManager& manager, const Json& settings,
                           const std::string& request_port, const std::string& recipients,
                           const std::string& message) {
  // A port in the request wins over the saved modemPort; both are trimmed.
  std::string port = Trim(request_port);
  if (port.empty()) port = Trim(TextMember(settings, "modemPort"));
  if (port.empty()) {
    return Refused("No GSM modem port is selected. Click Scan Connected Hardware Now.");
  }
  // Only paths the platform accepts as serial devices reach the modem conversation.
  if (!platform::IsSerialDevicePath(port)) {
    return Refused("The modem port " + port +
                   " is not a serial device. Choose a port found by Scan Connected Hardware Now.");
  }

  std::vector<std::string> pieces = SplitAtCommas(recipients);
  std::vector<std::string> numbers;
  for (const std::string& piece : pieces) {
    // Pieces that do not normalise come back empty and are dropped but still count in total. E.g.
    // three pieces of which one cannot be read give total 3 and two numbers to send to.
    std::string number = NormalizeKenyanPhone(piece);
    if (!number.empty()) numbers.push_back(number);
  }
  int total = static_cast<int>(pieces.size());
  if (numbers.empty()) {
    return Refused("No phone number could be read from the recipient list.");
  }

  int sent = 0;
  // One conversation per number, in order; each opens and closes the port, so they never overlap.
  for (const std::string& number : numbers) {
    if (SendModemText(port, number, message)) ++sent;
  }
  // One success is enough for ok true; a partial send reports its counts, e.g. 2/3.
  if (sent == 0) {
    return Refused("The GSM modem on " + port +
                   " did not respond to AT+CMGS. Check SIM card & signal.");
  }

  std::string counts = std::to_string(sent) + "/" + std::to_string(total);
  // The entry records the piece count as recipients, not the number sent.
  AppendSmsLog(manager, "GSM Modem (" + port + ")", "Sent",
               counts + " SMS sent through the GSM modem", total);
  SmsSendResult result;
  result.body = Json::object();
  result.body["ok"] = true;
  result.body["channel"] = "modem";
  result.body["sentCount"] = sent;
  result.body["totalCount"] = total;
  result.body["message"] = "GSM modem on " + port + " sent " + counts + " SMS.";
  return result;
}

}  // namespace hrp
