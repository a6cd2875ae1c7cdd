// Printers through the CUPS command-line tools: the list of print queues (lpstat) and one print
// job (lp). Every value — printer names included — travels as its own argument of an argument
// vector, never through a shell, so a name holding quotes or blanks reaches CUPS unchanged.
//
// Stateless and thread-safe; each call runs one child process bounded by its time limit.
#pragma once

#include <string>
#include <vector>

namespace hrp::platform {

struct PrinterQueue {
  std::string name;
  std::string device_uri;  // "" when lpstat named no device for it
  bool is_default = false;
  bool offline = false;  // the queue is disabled (stopped)
};

struct PrinterList {
  bool ok = false;  // lpstat ran and ended with exit code 0
  std::vector<PrinterQueue> printers;
};

// Runs `lpstat -d -p -v` in the C locale and reads the queues, their device URIs, the default
// destination and which queues are disabled.
PrinterList ListPrinters(int timeout_ms);

// Reads lpstat's report (the part ListPrinters parses; exposed for tests).
std::vector<PrinterQueue> ParseLpstat(const std::string& report);

struct PrintOutcome {
  bool ok = false;     // lp ran and ended with exit code 0
  std::string output;  // what lp printed, surrounding blanks cut
};

// Prints the file with `lp`, on `printer_name` when it is not empty (else the default
// destination). `raw` sends the bytes to the printer unfiltered ("-o raw"), for jobs carrying
// printer control codes.
PrintOutcome PrintFile(const std::string& printer_name, const std::string& file_path, bool raw,
                       int timeout_ms);

}  // namespace hrp::platform
