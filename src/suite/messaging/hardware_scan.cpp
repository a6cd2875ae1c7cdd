// The hardware scan: CUPS queues from lpstat and GSM modems on the serial devices, each port
// probed with AT+GMM and AT+CGSN, all within one 8000 ms bound.
#include <chrono>
#include <mutex>

#include "format/clock.h"
#include "platform/printers.h"
#include "platform/serial_port.h"
#include "suite/core/quelvo_manager.h"
#include "suite/messaging/hardware.h"
#include "suite/messaging/modem_commands.h"

namespace hrp {
namespace {

using Clock = std::chrono::steady_clock;

// The longest one probe can take: two 500 ms write limits and the 180 ms and 220 ms pauses.
constexpr int kProbeWorstMs = 1400;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Json PrinterObject(const platform::PrinterQueue& queue) {
  Json printer = Json::object();
  // The fall-backs of the scan result's shape; a CUPS queue always has a name.
  printer["name"] = queue.name.empty() ? "Windows Printer" : queue.name;
  printer["port"] = queue.device_uri.empty() ? "USB/Spooler" : queue.device_uri;
  printer["isDefault"] = queue.is_default;
  printer["status"] = queue.offline ? "Offline" : "Ready";
  return printer;
}

Json ModemObject(const std::string& port, const ModemProbe& probe) {
  Json modem = Json::object();
  modem["model"] = probe.model.empty() ? "Serial / USB GSM Modem (" + port + ")" : probe.model;
  modem["port"] = port;
  modem["imei"] = probe.imei;
  modem["status"] = "Ready";
  return modem;
}

}  // namespace

Json ScanHardware(TQuelvoManager& manager) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHardwareScanBoundMs);
  Json printers = Json::array();
  Json modems = Json::array();
  bool in_time = true;

  platform::PrinterList queues = platform::ListPrinters(kHardwareScanBoundMs);
  for (const platform::PrinterQueue& queue : queues.printers)
    printers.push_back(PrinterObject(queue));

  for (const std::string& port : platform::ListSerialDevices()) {
    if (MillisecondsLeft(deadline) < kProbeWorstMs) {
      in_time = false;
      break;
    }
    modems.push_back(ModemObject(port, ProbeModem(port)));
  }
  if (MillisecondsLeft(deadline) == 0) in_time = false;
  // A scan that overran its bound reports nothing, as a scan that failed would.
  if (!in_time) {
    printers = Json::array();
    modems = Json::array();
  }

  Json result = Json::object();
  result["ok"] = true;
  result["scannedAt"] = LocalTimestamp();
  result["printers"] = std::move(printers);
  result["modems"] = std::move(modems);
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    manager.hardware_scan() = DumpJson(result);
  }
  return result;
}

void HardwareScanRoute(TQuelvoManager& manager, const SuiteCall&, SuiteReply& reply) {
  SendSuiteJson(reply, ScanHardware(manager));
}

}  // namespace hrp
