// TQuelvoManager: the suite layer in front of the payroll API. Owned by the API server thread;
// offered every request first and answers the ones that belong to the suite.
//
// Thread-safe: connection threads call HandleRequest concurrently; shared state is guarded by
// the manager lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace hrp {

// A request as the suite sees it: raw query string (not decoded) and raw body.
struct SuiteRequest {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
};

// A reply the suite produced; the server thread delivers it.
struct SuiteReply {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
};

class TQuelvoManager {
 public:
  TQuelvoManager(std::string app_slug, std::string app_name, std::string root_folder,
                 uint16_t port);
  ~TQuelvoManager();
  TQuelvoManager(const TQuelvoManager&) = delete;
  TQuelvoManager& operator=(const TQuelvoManager&) = delete;

  // Offers one request to the suite. True when the suite answered it (reply filled in); false
  // hands it back to the payroll side.
  bool HandleRequest(const SuiteRequest& request, SuiteReply& reply);

  // The port the server really listens on; set once the listening socket is open.
  void SetPort(uint16_t port);
  uint16_t port() const;

  // Hands over a staged program update at shutdown, if one is waiting.
  void ApplyStagedUpdate();

  const std::string& app_slug() const { return app_slug_; }
  const std::string& app_name() const { return app_name_; }
  const std::string& root_folder() const { return root_folder_; }

 private:
  const std::string app_slug_;
  const std::string app_name_;
  const std::string root_folder_;  // with a trailing separator
  mutable std::recursive_mutex mutex_;
  uint16_t port_;  // guarded by mutex_
};

}  // namespace hrp
