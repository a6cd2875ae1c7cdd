// The suite's stored JSON files on hostile bytes: the file reader (ReadJsonFile, both kinds) and
// every area's reader of its own file, reached through the routes that read and rewrite them on
// an engine in a temporary root. A file damaged on disk, restored from an old copy or edited by
// hand must never crash the engine or make a reply invalid JSON.
//
// The first byte picks the file; the rest is its content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_engine.h"
#include "suite/core/data_files.h"

namespace {

constexpr const char* kFiles[] = {
    "quelvo_rbac.json",          "quelvo_integrations.json",  "quelvo_sms_log.json",
    "quelvo_backup_config.json", "quelvo_notifications.json", "quelvo_business.json",
    "quelvo_customers.json",     "quelvo_tickets.json",
};

struct Call {
  const char* method;
  const char* path;
  const char* body;
};

// Routes that read the files above (and some that rewrite them after reading).
constexpr Call kCalls[] = {
    {"GET", "/api/quelvo/info", ""},
    {"GET", "/api/quelvo/rbac/config", ""},
    {"POST", "/api/quelvo/rbac/login", R"({"pin":"1234","staffId":"owner"})"},
    {"GET", "/api/quelvo/backup/status", ""},
    {"GET", "/api/quelvo/business-profile", ""},
    {"POST", "/api/quelvo/business-profile", R"({"businessName":"Fuzz Traders"})"},
    {"GET", "/api/quelvo/customers", ""},
    {"POST", "/api/quelvo/customers", R"({"name":"Amina Otieno","phone":"0712345678"})"},
    {"DELETE", "/api/quelvo/customers", R"({"id":"1"})"},
    {"GET", "/api/quelvo/sync/export", ""},
    {"POST", "/api/quelvo/integrations", R"({"smsProvider":"none"})"},
    {"GET", "/api/state", ""},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hrp::fuzz::FuzzEngine::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  hrp::fuzz::FuzzEngine& engine = hrp::fuzz::FuzzEngine::Get();
  const std::string path = engine.DataFile(kFiles[data[0] % (sizeof kFiles / sizeof kFiles[0])]);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }
  (void)hrp::ReadJsonFile(path, hrp::JsonKind::kObject);
  (void)hrp::ReadJsonFile(path, hrp::JsonKind::kArray);
  for (const Call& call : kCalls) {
    hrp::ApiRequest request;
    request.method = call.method;
    request.path = call.path;
    request.body = call.body;
    hrp::ApiReply reply = engine.Dispatch(request);
    try {
      (void)nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::exception& error) {
      std::fprintf(stderr, "Invalid JSON reply to %s %s (%d): %s\n%s\n", call.method, call.path,
                   reply.status, error.what(), reply.body.substr(0, 400).c_str());
      std::abort();
    }
  }
  for (const char* name : kFiles) {
    std::error_code ec;
    std::filesystem::remove(engine.DataFile(name), ec);
  }
  return 0;
}
