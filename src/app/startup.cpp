/*
 * Reads the arguments and the headless environment value into a CommandLine, and finds the port
 * the front end answers on. ParseInteger serves both the --port check and the port read from a
 * URL. ProbeUrl takes the URL's port, or 19000, as a base and calls PortAccepts on it and the
 * ports above it, round after round, until one connects. It then returns that port's FrontEndUrl.
 * ExecutableFolder reads the /proc/self/exe link.
 */
#include "app/startup.h"

#include "format/text_normalize.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

namespace hrp {
namespace {

// Whole-text decimal integer; false for anything else (signs allowed, as a number reader would).
bool ParseInteger(const std::string& text, long long& out) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
    if (value > 1'000'000'000LL) value = 1'000'000'000LL;  // far outside any port; stops overflow
  }
  // Clamping keeps big inputs rejected: "99999999999" becomes 1000000000, which then fails the
  // 1..65535 checks of both callers.
  out = negative ? -value : value;
  return true;
}

bool PortAccepts(int port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(sock);
  return ok;
}

}  // namespace

bool IsHeadlessSwitch(const std::string& argument) {
  std::string key = TrimControl(argument);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key == "--headless" || key == "--headless-server" || key == "--server-only";
}

bool IsHeadlessEnv(const char* value) {
  if (!value) return false;
  std::string upper = value;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Only the exact text "1" counts; "true" or " 1" give false.
  return upper == "1";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, const char* headless_env) {
  CommandLine out;
  out.headless = IsHeadlessEnv(headless_env);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsHeadlessSwitch(arg)) {
      out.headless = true;
    } else if (arg == "--root" || arg == "--port") {
      if (i + 1 >= args.size()) {
        out.error = "The option " + arg + " needs a value.";
        // Parsing stops at the first bad option, and fields set before it stay in the result.
        return out;
      }
      // The next argument is taken as the value whatever it is, so "--port --headless" fails the
      // number check instead of turning on headless mode.
      const std::string& value = args[++i];
      if (arg == "--root") {
        if (value.empty()) {
          out.error = "The option --root needs a folder.";
          return out;
        }
        out.root = value;
      } else {
        long long port = 0;
        if (!ParseInteger(TrimControl(value), port) || port < 1 || port > 65535) {
          out.error = "The option --port needs a port number from 1 to 65535.";
          return out;
        }
        out.port = static_cast<uint16_t>(port);
      }
    }
  }
  return out;
}

int ExtractPort(const std::string& url, int fallback) {
  std::string rest = url;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  size_t colon = rest.find(':');
  if (colon == std::string::npos) return fallback;
  std::string port_text = rest.substr(colon + 1);
  size_t slash = port_text.find('/');
  if (slash != std::string::npos) port_text = port_text.substr(0, slash);
  long long port = 0;
  if (!ParseInteger(TrimControl(port_text), port)) return fallback;
  return (port >= 1 && port <= 65535) ? static_cast<int>(port) : fallback;
}

std::string FrontEndUrl(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string ProbeUrl(const std::string& url, int budget_ms) {
  int base = ExtractPort(url, kProbeFallbackPort);
  // Only the sleeps add to elapsed: a 6500 ms budget in 40 ms steps gives 163 rounds of up to 16
  // connects each.
  for (int elapsed = 0; elapsed < budget_ms; elapsed += kProbeStepMs) {
    for (int offset = 0; offset < kProbePorts; ++offset) {
      int port = base + offset;
      if (port > 65535) break;
      if (PortAccepts(port)) return FrontEndUrl(port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbeStepMs));
  }
  // No port answered within the budget, so the caller gets back the URL it passed.
  return url;
}

std::string ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working directory stands in for the executable folder.
  std::string folder = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace hrp
