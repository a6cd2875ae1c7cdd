/*
 * Keeps the message log. Loading yields the stored array or an empty one. Each append builds its
 * entry first, then loads, prepends, trims and saves under the manager lock, so two appends at
 * once cannot lose each other's entries.
 */
#include "suite/messaging/message_log.h"

#include <mutex>

#include "format/clock.h"
#include "suite/core/quelvo_manager.h"

namespace hrp {

Json LoadSmsLog(TQuelvoManager& manager) {
  return manager.LoadDataFile(kSmsLogFile, JsonKind::kArray).value_or(Json::array());
}

bool AppendSmsLog(TQuelvoManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipients, std::string* error) {
  Json entry = Json::object();
  entry["createdAt"] = LocalTimestamp();
  entry["channel"] = channel;
  entry["recipients"] = recipients;
  entry["status"] = status;
  entry["summary"] = summary;

  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json log = LoadSmsLog(manager);
  // Newest first: index 0 is the latest entry, so trimming from the end drops the oldest.
  log.insert(log.begin(), std::move(entry));
  while (log.size() > kSmsLogLimit) log.erase(log.end() - 1);
  return manager.SaveDataFile(kSmsLogFile, log, {}, error);
}

}  // namespace hrp
