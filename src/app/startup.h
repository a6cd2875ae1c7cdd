// Start-up rules of the entry point: the command line, headless mode, the executable folder and
// the URL probe that finds the port the server really answers on. Pure functions except the
// probe (TCP connects to 127.0.0.1) and ExecutableFolder (/proc/self/exe).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hrp {

inline constexpr uint16_t kPreferredPort = 19019;
inline constexpr int kProbeFallbackPort = 19000;
inline constexpr int kProbePorts = 16;
inline constexpr int kProbeBudgetMs = 6500;
inline constexpr int kProbeStepMs = 40;
inline constexpr const char* kWindowTitle =
    "HR & Payroll Management System \xE2\x80\x94 Kenyan PAYE, SHA, NSSF, Housing Levy & Payslips";
inline constexpr int kWindowWidth = 1360;
inline constexpr int kWindowHeight = 850;

struct CommandLine {
  bool headless = false;
  std::string root;  // --root DIR; empty means the executable folder
  uint16_t port = kPreferredPort;
  std::string error;  // non-empty when an option's value is unusable
};

// True when the argument, blanks trimmed and lower-cased, is one of the three headless switches.
bool IsHeadlessSwitch(const std::string& argument);

// True when QUELVO_HEADLESS, upper-cased and not trimmed, equals "1" (null means unset).
bool IsHeadlessEnv(const char* value);

// Reads the arguments after the program path; unknown arguments are ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const char* headless_env);

// The port written in a URL, or `fallback` when it has none or it is outside 1..65535.
int ExtractPort(const std::string& url, int fallback);

// "http://127.0.0.1:<port>/".
std::string FrontEndUrl(int port);

// Tries 127.0.0.1 on the URL's port and the 15 above it every 40 ms until one accepts or the
// budget runs out; gives the front-end URL of the first port that accepts, else the URL as is.
std::string ProbeUrl(const std::string& url, int budget_ms);

// Absolute folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

}  // namespace hrp
