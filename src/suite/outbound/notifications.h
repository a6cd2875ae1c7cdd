// Notifications: how the suite tells the user about backups, restores, updates and other events.
// Every notification lands in the in-app alert list (quelvo_notifications.json in the data
// folder: newest first, at most 25 entries) and, unless the user switched desktop notifications
// off in the integration settings, is also shown by the desktop's notification service.
//
// Free functions over the manager. Thread-safe: the list file is read and written only under the
// manager lock; the desktop notification runs outside it, on the caller's thread, for at most
// kDesktopNotifyTimeoutMs. Never call Notify while holding the manager lock if the caller cannot
// afford to keep other suite requests waiting that long.
#pragma once

#include <string>

#include "suite/core/data_files.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kNotificationsFile = "quelvo_notifications.json";
inline constexpr size_t kMaxNotifications = 25;
inline constexpr int kDesktopNotifyTimeoutMs = 4500;

// Records one entry at the front of the list ({createdAt, title, body, kind}) and drops the
// oldest beyond 25. Title and body are stored as given. Throws std::runtime_error when the list
// file cannot be written (the old file is then left whole).
void AddNotification(TQuelvoManager& manager, const std::string& title, const std::string& body,
                     const std::string& kind);

// Raises a notification. Title and body are trimmed; an empty title becomes the application
// name; an empty body records nothing, shows nothing and gives false. Otherwise the entry is
// always recorded, and the desktop notification is shown when `force` is set or the
// notificationsEnabled switch of the integration settings is on. Gives true only when the
// desktop notification was shown. Throws as AddNotification does.
bool Notify(TQuelvoManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind);

// The notificationsEnabled switch of the integration settings (true when the file or the member
// is absent, or the member is not a boolean). Takes the manager lock for the read.
bool NotificationsEnabled(TQuelvoManager& manager);

// The stored list (an empty array when the file is absent or not an array). Takes the lock.
Json LoadNotifications(TQuelvoManager& manager);

}  // namespace hrp
