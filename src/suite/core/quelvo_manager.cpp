#include "suite/core/quelvo_manager.h"

namespace hrp {

TQuelvoManager::TQuelvoManager(std::string app_slug, std::string app_name,
                               std::string root_folder, uint16_t port)
    : app_slug_(std::move(app_slug)),
      app_name_(std::move(app_name)),
      root_folder_(std::move(root_folder)),
      port_(port) {}

TQuelvoManager::~TQuelvoManager() = default;

bool TQuelvoManager::HandleRequest(const SuiteRequest&, SuiteReply&) {
  // The suite routes are not built yet: every request goes on to the payroll side.
  return false;
}

void TQuelvoManager::SetPort(uint16_t port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  port_ = port;
}

uint16_t TQuelvoManager::port() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return port_;
}

void TQuelvoManager::ApplyStagedUpdate() {}

}  // namespace hrp
