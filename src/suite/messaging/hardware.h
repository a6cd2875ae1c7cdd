// Hardware: finding the printers (CUPS queues) and GSM modems (serial devices, probed with AT
// commands) attached to the workstation, printing plain-text jobs (a built-in test page or text
// from the browser) and kicking a receipt printer's cash drawer.
//
// The last scan result is kept by the manager (in memory only, under its lock); print jobs live
// in the `updates` folder for the length of one lp run. Child processes and port probes run
// without the manager lock. Free functions; thread-safe.
#pragma once

#include <string>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

inline constexpr int kHardwareScanBoundMs = 8000;
inline constexpr int kPrintBoundMs = 8000;

// Runs the scan (bounded by 8000 ms; past the bound both lists are empty), stores its text as
// the manager's last scan and returns it: ok, scannedAt, printers, modems.
Json ScanHardware(TQuelvoManager& manager);

// The built-in test page: thirteen lines, each ended by CR LF.
std::string HardwareTestPage(TQuelvoManager& manager, const std::string& title,
                             const std::string& printer_name);

// Sends `job` (the bytes to print) to `printer_name` (the default destination when empty) and
// fills the print reply. Jobs holding control bytes go out raw, so printer commands such as the
// drawer kick reach the printer unfiltered.
void PrintJob(TQuelvoManager& manager, const std::string& printer_name, const std::string& job,
              SuiteReply& reply);

// GET or POST /api/quelvo/hardware/scan.
void HardwareScanRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
// POST /api/quelvo/hardware/print.
void HardwarePrintRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
// POST /api/quelvo/hardware/cash-drawer.
void CashDrawerRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
