/*
 * Runs the CUPS tools lpstat and lp as captured child processes and turns lpstat's report into
 * PrinterQueue entries. ListPrinters passes RunCaptured's output to ParseLpstat only when the run
 * ended with exit code 0, and PrintFile builds lp's argument vector from its options.
 */
#include "platform/printers.h"

#include <sstream>

#include "platform/child_process.h"

namespace hrp::platform {
namespace {

// Cuts bytes of code 32 or below from both ends; the unsigned cast keeps bytes above 127.
std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

bool Starts(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Finds a queue by name or appends an empty one, so "printer" and "device for" lines about one
// queue fill one entry, kept in order of first mention.
PrinterQueue& QueueNamed(std::vector<PrinterQueue>& queues, const std::string& name) {
  for (PrinterQueue& queue : queues)
    if (queue.name == name) return queue;
  queues.push_back(PrinterQueue{name, "", false, false});
  return queues.back();
}

}  // namespace

std::vector<PrinterQueue> ParseLpstat(const std::string& report) {
  // CUPS queue names never hold blanks, so a name ends at the first blank (or ": ").
  std::vector<PrinterQueue> queues;
  std::string default_name;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Starts(line, "system default destination: ")) {
      default_name = TrimBlanks(line.substr(28));
    } else if (Starts(line, "printer ")) {
      std::string rest = line.substr(8);
      size_t blank = rest.find(' ');
      std::string name = rest.substr(0, blank);
      if (name.empty()) continue;
      // For "printer lab disabled since ..." the name is "lab" and the queue is offline; "printer
      // office is idle." stays online.
      std::string state = blank == std::string::npos ? "" : rest.substr(blank + 1);
      QueueNamed(queues, name).offline = Starts(state, "disabled");
    } else if (Starts(line, "device for ")) {
      std::string rest = line.substr(11);
      size_t colon = rest.find(": ");
      if (colon == std::string::npos || colon == 0) continue;
      QueueNamed(queues, rest.substr(0, colon)).device_uri = TrimBlanks(rest.substr(colon + 2));
    }
  }
  // Set after the loop because the default line may come before the queue lines; with no default
  // line the name stays empty, and since empty names are skipped, no queue is marked.
  for (PrinterQueue& queue : queues) queue.is_default = queue.name == default_name;
  return queues;
}

PrinterList ListPrinters(int timeout_ms) {
  // The C locale keeps lpstat's report in the words the parser reads.
  CapturedRun run = RunCaptured({"env", "LC_ALL=C", "lpstat", "-d", "-p", "-v"}, timeout_ms);
  PrinterList list;
  list.ok = run.started && !run.timed_out && run.exit_code == 0;
  if (list.ok) list.printers = ParseLpstat(run.output);
  return list;
}

PrintOutcome PrintFile(const std::string& printer_name, const std::string& file_path, bool raw,
                       int timeout_ms) {
  std::vector<std::string> argv = {"lp"};
  if (!printer_name.empty()) {
    argv.push_back("-d");
    argv.push_back(printer_name);
  }
  if (raw) {
    argv.push_back("-o");
    argv.push_back("raw");
  }
  argv.push_back(file_path);
  CapturedRun run = RunCaptured(argv, timeout_ms);
  PrintOutcome outcome;
  outcome.ok = run.started && !run.timed_out && run.exit_code == 0;
  // Empty when lp never started, so a failed spawn reports no output.
  outcome.output = run.started ? TrimBlanks(run.output) : "";
  return outcome;
}

}  // namespace hrp::platform
