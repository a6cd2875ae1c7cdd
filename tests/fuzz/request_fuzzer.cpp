// Hostile requests through the engine's real dispatch: the suite assets, the staff access gate,
// the /api/quelvo/ route table and the payroll routes under the API lock, on a store in a
// temporary root.
//
// Input: up to eight requests separated by a line "####", each "METHOD TARGET" on its first line
// and the body after it. Every JSON reply must be valid JSON (UTF-8 included); anything else
// aborts the run.
//
// Left out, because they start processes, stop the engine or reach outside the process rather
// than parse input: restart-update (asks the engine to shut down), check-update and
// sync/cloud-now (vendor calls on a background thread), open-url (starts a browser), notify
// (starts notify-send), hardware/* (printer and modem scans, printing, serial ports),
// backup/pick-folder (starts a folder dialog), backup/run-now and backup/config (write copies
// to folders a request names, anywhere on the disk), backup/cloud/* (vault calls), sms/send,
// messaging/send, support-ticket, provider-request, error-report and the two payment gateways
// (outbound calls; their input checks are reached by their own tests).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_engine.h"

namespace {

constexpr std::string_view kSeparator = "\n####\n";
constexpr int kMaxRequests = 8;

bool LeftOut(const std::string& path) {
  constexpr std::string_view kPrefix = "/api/quelvo/";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  std::string_view route = std::string_view(path).substr(kPrefix.size());
  for (std::string_view exact :
       {"restart-update", "check-update", "sync/cloud-now", "open-url", "notify",
        "backup/pick-folder", "backup/run-now", "backup/config", "sms/send", "messaging/send",
        "support-ticket", "provider-request", "error-report"})
    if (route == exact) return true;
  for (std::string_view prefix :
       {"hardware/", "backup/cloud/", "customer-paystack/", "customer-paypal/"})
    if (route.substr(0, prefix.size()) == prefix) return true;
  return false;
}

void CheckReply(const hrp::ApiRequest& request, const hrp::ApiReply& reply) {
  if (reply.content_type.find("json") == std::string::npos || reply.file) return;
  try {
    (void)nlohmann::json::parse(reply.body);
  } catch (const nlohmann::json::exception& error) {
    std::fprintf(stderr, "Invalid JSON reply to %s %s (%d): %s\n%s\n", request.method.c_str(),
                 request.path.c_str(), reply.status, error.what(),
                 reply.body.substr(0, 400).c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hrp::fuzz::FuzzEngine::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hrp::fuzz::FuzzEngine& engine = hrp::fuzz::FuzzEngine::Get();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < kMaxRequests && !input.empty(); ++n) {
    size_t cut = input.find(kSeparator);
    hrp::ApiRequest request = hrp::fuzz::ParseRequestText(input.substr(0, cut));
    input =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + kSeparator.size());
    if (LeftOut(request.path)) continue;
    CheckReply(request, engine.Dispatch(request));
  }
  // Staff access switched on by one input would lock every later input out of the routes.
  std::error_code ec;
  std::filesystem::remove(engine.DataFile("quelvo_rbac.json"), ec);
  return 0;
}
