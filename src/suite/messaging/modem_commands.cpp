/*
 * Runs the AT conversations with a GSM modem over a serial port. Each call opens the port, writes
 * commands with fixed pauses, collects whatever the modem answered meanwhile and closes the port.
 * Sending is held to one overall deadline that shrinks each write's limit. Probing uses fixed
 * short limits and parses its answers with FirstImei and ModelFromAnswer.
 */
#include "suite/messaging/modem_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/serial_port.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSmsWriteLimitMs = 3000;
constexpr int kProbeWriteLimitMs = 500;
constexpr char kCtrlZ = 26;
constexpr char kEscape = 27;

void RemoveAll(std::string& text, const std::string& piece) {
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
}

// A pause during which the modem's answers keep arriving; they are collected as they come so
// the port's input queue never fills.
void PauseAndCollect(platform::SerialPort& port, int pause_ms, std::string& answers) {
  std::this_thread::sleep_for(milliseconds(pause_ms));
  answers += port.ReadExisting();
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  // Clamped at zero, so a passed deadline reads as no time left.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool SendModemText(const std::string& port_name, const std::string& number,
                   const std::string& text) {
  // One deadline covers the whole conversation: 9000 ms, of which the three pauses take 2150 ms
  // (300 + 350 + 1500).
  Clock::time_point deadline = Clock::now() + milliseconds(kModemSmsBoundMs);
  std::string body;
  for (char c : text)
    if (c != kCtrlZ && c != kEscape) body += c;
  std::string digits = number;
  RemoveAll(digits, "'");

  platform::SerialPort port;
  if (!port.Open(port_name)) return false;
  std::string answers;
  auto step = [&](const std::string& bytes, int pause_ms) {
    int left = MillisecondsLeft(deadline);
    // A step runs only if more than its pause remains. Its write gets at most 3000 ms and never so
    // much that the pause would no longer fit. E.g. with 4000 ms left and a 1500 ms pause, the
    // write limit is min(3000, 2500) = 2500.
    if (left <= pause_ms || !port.Write(bytes, std::min(kSmsWriteLimitMs, left - pause_ms)))
      return false;
    PauseAndCollect(port, pause_ms, answers);
    return true;
  };
  // && stops at the first failed step, so a refused AT+CMGF never sends the number or the text.
  bool written = step("AT+CMGF=1\r", 300) && step("AT+CMGS=\"" + digits + "\"\r", 350) &&
                 step(body + std::string(1, kCtrlZ), 1500);
  answers += port.ReadExisting();
  port.Close();
  return written && !Trim(answers).empty() && answers.find("ERROR") == std::string::npos;
}

ModemProbe ProbeModem(const std::string& port_name) {
  ModemProbe probe;
  platform::SerialPort port;
  if (!port.Open(port_name)) return probe;
  std::string first, second;
  if (port.Write("AT+GMM\r\n", kProbeWriteLimitMs)) {
    PauseAndCollect(port, 180, first);
    if (port.Write("AT+CGSN\r\n", kProbeWriteLimitMs)) PauseAndCollect(port, 220, second);
  }
  port.Close();
  probe.model = ModelFromAnswer(first);
  probe.imei = FirstImei(second);
  return probe;
}

std::string FirstImei(const std::string& text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    run = (text[i] >= '0' && text[i] <= '9') ? run + 1 : 0;
    // run counts consecutive digits; at the fifteenth, the run began 14 positions back, so a
    // longer run yields its first 15 digits.
    if (run == 15) return text.substr(i - 14, 15);
  }
  return "";
}

std::string ModelFromAnswer(const std::string& answer) {
  if (answer.empty() || answer.find("ERROR") != std::string::npos) return "";
  std::string model = answer;
  for (const char* piece : {"AT+GMM", "OK", "\r", "\n"}) RemoveAll(model, piece);
  return Trim(model);
}

}  // namespace hrp
