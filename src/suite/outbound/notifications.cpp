/*
 * Keeps the in-app notification list in a data file through the manager and decides whether each
 * notification also reaches the desktop. Every file access takes the manager's recursive mutex.
 * AddNotification holds it across load, change and save, and LoadNotifications locks the same
 * mutex again inside it, which works only because the mutex is recursive. Notify reads the switch
 * and records the entry under the lock, each in its own critical section. It then shows the
 * desktop notification after the lock is released.
 */
#include "suite/outbound/notifications.h"

#include <mutex>
#include <stdexcept>

#include "format/clock.h"
#include "platform/desktop_notify.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

constexpr const char* kIntegrationsFile = "quelvo_integrations.json";

}  // namespace

Json LoadNotifications(TQuelvoManager& manager) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  // A missing file or one that is not an array reads as an empty list.
  return manager.LoadDataFile(kNotificationsFile, JsonKind::kArray).value_or(Json::array());
}

void AddNotification(TQuelvoManager& manager, const std::string& title, const std::string& body,
                     const std::string& kind) {
  Json entry = Json::object();
  entry["createdAt"] = LocalTimestamp();
  entry["title"] = title;
  entry["body"] = body;
  entry["kind"] = kind;

  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json list = LoadNotifications(manager);
  list.insert(list.begin(), std::move(entry));
  while (list.size() > kMaxNotifications) list.erase(list.end() - 1);
  std::string error;
  if (!manager.SaveDataFile(kNotificationsFile, list, {}, &error))
    throw std::runtime_error(error.empty() ? "The notification list could not be saved." : error);
}

bool NotificationsEnabled(TQuelvoManager& manager) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  std::optional<Json> settings = manager.LoadDataFile(kIntegrationsFile, JsonKind::kObject);
  return settings ? BoolMember(*settings, "notificationsEnabled", true) : true;
}

bool Notify(TQuelvoManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind) {
  std::string shown_title = Trim(title);
  const std::string shown_body = Trim(body);
  if (shown_title.empty()) shown_title = manager.app_name();
  // An empty body returns before anything is recorded.
  if (shown_body.empty()) return false;

  // The switch is read before recording, but it only decides the display; the entry is recorded
  // either way.
  const bool enabled = NotificationsEnabled(manager);
  AddNotification(manager, shown_title, shown_body, kind);
  if (!force && !enabled) return false;
  return platform::ShowDesktopNotification(manager.app_name(), shown_title, shown_body,
                                           kDesktopNotifyTimeoutMs);
}

}  // namespace hrp
