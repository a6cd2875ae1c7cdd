// Printing: plain-text jobs and the test page through lp, and the cash-drawer kick sent raw.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "format/clock.h"
#include "platform/printers.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/messaging/hardware.h"
#include "suite/messaging/integration_settings.h"

namespace hrp {
namespace {

constexpr const char* kMakerWebAddress = "https://quelvo.com";
// ESC p 0 25 250: pulse drawer pin 2 for 50 ms on, 500 ms off; then one NUL.
constexpr char kDrawerKick[] = {0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA), 0x00};

// Text printers handle tabs, line and page breaks; any other control byte is a printer command
// that a text filter would mangle, so such jobs go to the printer raw.
bool HoldsControlBytes(const std::string& job) {
  for (char c : job) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 && c != '\r' && c != '\n' && c != '\t' && c != '\f') return true;
  }
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the job to "print_<monotonic ms>.txt" in the updates folder; a name already taken by a
// job printing at the same moment moves on to the next number, so no job overwrites another.
std::string WriteJobFile(const std::string& folder, const std::string& job) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
  for (int attempt = 0; attempt < 1000; ++attempt, ++tick) {
    std::string path = folder + "print_" + std::to_string(tick) + ".txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "";
    bool written = WriteAll(fd, job);
    written = close(fd) == 0 && written;
    if (written) return path;
    unlink(path.c_str());
    return "";
  }
  return "";
}

std::string PrinterFromRequest(TQuelvoManager& manager, const Json& body) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json settings = LoadIntegrations(manager);
  return Trim(TextMember(body, "printerName", TextMember(settings, "defaultPrinter")));
}

std::string Rule(char c) { return std::string(40, c); }

}  // namespace

std::string HardwareTestPage(TQuelvoManager& manager, const std::string& title,
                             const std::string& printer_name) {
  const std::string lines[] = {
      Rule('='),
      "  " + ToUpperAscii(manager.app_name()),
      "  " + title,
      Rule('='),
      "Workstation : " + manager.machine_id(),
      "Timestamp   : " + LocalTimestamp(),
      "Printer     : " + (printer_name.empty() ? std::string("System Default") : printer_name),
      Rule('-'),
      "Hardware printer communication verified!",
      "Powered by Quelvo Code Solutions",
      kMakerWebAddress,
      Rule('='),
      "",
  };
  std::string page;
  for (const std::string& line : lines) page += line + "\r\n";
  return page;
}

void PrintJob(TQuelvoManager& manager, const std::string& printer_name, const std::string& job,
              SuiteReply& reply) {
  std::string path = WriteJobFile(manager.UpdatesFolder(), job);
  if (path.empty()) {
    return SendSuiteError(reply, 500,
                          "The print job could not be written. Please check that the disk has "
                          "free space and the updates folder can be written.");
  }
  platform::PrintOutcome outcome =
      platform::PrintFile(printer_name, path, HoldsControlBytes(job), kPrintBoundMs);
  unlink(path.c_str());
  if (outcome.ok) {
    Json body = Json::object();
    body["ok"] = true;
    body["message"] =
        "Sent print job cleanly to " +
        (printer_name.empty() ? std::string("System Default Printer") : printer_name) + ".";
    return SendSuiteJson(reply, body);
  }
  std::string output = outcome.output.empty() ? "No active printer queue" : outcome.output;
  SendSuiteError(reply, 422,
                 "Printer spooler could not dispatch job (" + output +
                     "). Check that a printer is connected and online.");
}

void HardwarePrintRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::string printer = PrinterFromRequest(manager, call.body);
  std::string title =
      Trim(TextMember(call.body, "title", manager.app_name() + " \u2014 Hardware Printer Test"));
  std::string content = Trim(TextMember(call.body, "content"));
  if (content.empty()) content = HardwareTestPage(manager, title, printer);
  PrintJob(manager, printer, content + "\r\n", reply);
}

void CashDrawerRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  // The kick goes out as its exact bytes: trimming would cut the leading ESC and the final NUL,
  // and a text filter would never pass them to the printer.
  PrintJob(manager, PrinterFromRequest(manager, call.body),
           std::string(kDrawerKick, sizeof kDrawerKick), reply);
}

}  // namespace hrp
