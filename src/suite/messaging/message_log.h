// The message log (quelvo_sms_log.json): a short newest-first list of bulk-SMS and modem
// dispatches, shown by the information document under `smsLogs`.
//
// At most kSmsLogLimit entries; each append is a load-insert-trim-save under the manager lock,
// and the file is replaced whole through the core's atomic write, so a crash never leaves a torn
// log. Free functions; thread-safe through the manager lock.
#pragma once

#include <string>

#include "suite/core/data_files.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kSmsLogFile = "quelvo_sms_log.json";
inline constexpr size_t kSmsLogLimit = 50;

// The stored array; an absent, unreadable, invalid or non-array file gives an empty array.
Json LoadSmsLog(TQuelvoManager& manager);

// Puts a new entry (createdAt now, channel, recipients, status, summary) at the front and drops
// the oldest beyond the limit. False (with `error`) when the file could not be written.
bool AppendSmsLog(TQuelvoManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipients, std::string* error = nullptr);

}  // namespace hrp
