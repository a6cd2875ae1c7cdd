// A whole engine for the fuzz targets: a store and the API server thread (never started, so no
// socket is opened) in a temporary root made once per process, driven in process through
// THrPayrollApiThread::DispatchRequest, the same call every connection thread makes.
//
// The environment is fixed before anything starts: secrets keys and HOME live in the temporary
// root, and every outside service (the vendor service, providers, payment gateways, any proxy)
// points at a closed port on 127.0.0.1, so nothing a fuzz input triggers leaves the machine.
//
// One engine per process; libFuzzer runs inputs on one thread, so no locking is needed here.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "api/api_types.h"
#include "api/hr_payroll_api_thread.h"
#include "db/hr_payroll_db.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/staff_credentials.h"

namespace hrp::fuzz {

// Port 9 (discard) is closed on every test machine: a connection there is refused at once.
inline constexpr const char* kClosedUrl = "http://127.0.0.1:9";

inline void PointOutsideServicesAtClosedPort() {
  for (const char* name :
       {"QUELVO_API_BASE", "QUELVO_CLOUD_VAULT_URL", "QUELVO_MSPACE_URL", "QUELVO_PAYSTACK_URL",
        "QUELVO_PAYPAL_URL", "QUELVO_PAYPAL_SANDBOX_URL", "QUELVO_AFRICASTALKING_URL",
        "QUELVO_AFRICASTALKING_SANDBOX_URL", "QUELVO_TWILIO_URL", "QUELVO_VONAGE_URL",
        "QUELVO_CLICKSEND_URL", "QUELVO_RESEND_URL", "QUELVO_SENDGRID_URL", "QUELVO_BREVO_URL",
        "QUELVO_MAILGUN_URL", "QUELVO_POSTMARK_URL", "QUELVO_META_GRAPH_URL"})
    setenv(name, kClosedUrl, 1);
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    setenv(name, kClosedUrl, 1);
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
}

// The temporary root of this process, made on first use (and left behind: libFuzzer ends a
// process with exit(), and a crashing input's folder is worth keeping).
inline const std::string& FuzzRoot() {
  static const std::string root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "hrp-fuzz-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    std::string folder = made ? std::string(made) + "/" : std::string("/tmp/hrp-fuzz/");
    std::filesystem::create_directories(folder + "config");
    setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    PointOutsideServicesAtClosedPort();
    return folder;
  }();
  return root;
}

class FuzzEngine {
 public:
  static FuzzEngine& Get() {
    static FuzzEngine* engine = new FuzzEngine;  // lives until exit; never torn down mid-run
    return *engine;
  }

  ApiReply Dispatch(const ApiRequest& request) {
    ApiReply reply;
    server_->DispatchRequest(request, reply);
    return reply;
  }

  THrPayrollDB& db() { return *db_; }
  const std::string& root() const { return root_; }
  std::string DataFile(const std::string& name) const { return root_ + "data/" + name; }

 private:
  FuzzEngine() : root_(FuzzRoot()) {
    db_ = std::make_unique<THrPayrollDB>(root_ + "data/hr_payroll.sqlite3");
    server_ = std::make_unique<THrPayrollApiThread>(*db_, root_, 19019);
    // The threads' work is not request input: a scheduled copy would be written to whatever
    // folder a fuzzed configuration names, and the status check may stage an update.
    TQuelvoManager& manager = server_->manager();
    manager.SetScheduledBackupCheck([](TQuelvoManager&) {});
    manager.SetStatusCheckSteps([](TQuelvoManager&) {});
    manager.SetShutdownRequest([] {});
    // A staff PIN is stretched with many hash rounds on purpose; a few thousand keep the gate's
    // logic the same while letting the fuzzer try thousands of sign-ins.
    SetPinHashIterationsForTesting(1000);
    // Desktop notifications start a child process per backup restored; an input that turns them
    // back on through the integration settings still reaches that path.
    std::ofstream(DataFile("quelvo_integrations.json")) << R"({"notificationsEnabled":false})";
  }

  std::string root_;
  std::unique_ptr<THrPayrollDB> db_;
  std::unique_ptr<THrPayrollApiThread> server_;
};

// Percent-decoding as the HTTP library does it for query fields ("+" is a space).
inline std::string DecodeQueryPart(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() &&
               isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Builds a request from "METHOD TARGET\nBODY": the target is split at the first "?" into the
// path and the raw query, whose fields are also decoded as the server would.
inline ApiRequest ParseRequestText(std::string_view text) {
  ApiRequest request;
  size_t line_end = text.find('\n');
  std::string_view line = text.substr(0, line_end);
  if (line_end != std::string_view::npos) request.body = std::string(text.substr(line_end + 1));
  size_t space = line.find(' ');
  request.method = std::string(line.substr(0, space));
  std::string_view target = space == std::string_view::npos ? "" : line.substr(space + 1);
  size_t q = target.find('?');
  request.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) {
    request.query_string = std::string(target.substr(q + 1));
    std::string_view rest = request.query_string;
    while (!rest.empty()) {
      size_t amp = rest.find('&');
      std::string_view piece = rest.substr(0, amp);
      size_t eq = piece.find('=');
      request.query.emplace(
          DecodeQueryPart(piece.substr(0, eq)),
          eq == std::string_view::npos ? "" : DecodeQueryPart(piece.substr(eq + 1)));
      if (amp == std::string_view::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
  return request;
}

}  // namespace hrp::fuzz
