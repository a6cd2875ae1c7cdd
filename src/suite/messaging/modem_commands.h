// The AT conversations the suite has with a GSM modem on a serial port: sending one text message
// (AT+CMGF=1, AT+CMGS="number", the text and Ctrl-Z) and probing a port for the modem's model and
// IMEI (AT+GMM, AT+CGSN). Each conversation opens the port, keeps the fixed pauses between
// commands and closes it again.
//
// Stateless; each call blocks its thread for the length of the conversation. Two calls on the
// same port at once contend for it; the later one usually reads the other's answers or fails.
#pragma once

#include <string>

namespace hrp {

inline constexpr int kModemSmsBoundMs = 9000;

// Sends `text` to `number` through the modem on `port`. True when the modem answered and the
// answer holds no ERROR; an ERROR, silence, a port that cannot be opened or the 9000 ms bound
// passing all count as not sent. Ctrl-Z and ESC are taken out of the text first: inside a message
// they would end it early and hand the rest to the modem as commands.
bool SendModemText(const std::string& port, const std::string& number, const std::string& text);

struct ModemProbe {
  std::string model;  // from AT+GMM; "" when the modem gave none
  std::string imei;   // 15 digits, or ""
};

// Asks the modem on `port` for its model and IMEI (115200 8N1, 500 ms write limit, 180 ms and
// 220 ms pauses). Any failure gives empty fields.
ModemProbe ProbeModem(const std::string& port);

// The first run of 15 digits in `text`, or "".
std::string FirstImei(const std::string& text);

// The model in an AT+GMM answer: "" for an empty answer or one holding ERROR; else the answer
// without "AT+GMM", "OK", CR and LF, trimmed.
std::string ModelFromAnswer(const std::string& answer);

}  // namespace hrp
