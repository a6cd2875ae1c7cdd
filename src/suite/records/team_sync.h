// Team sync: lets other devices of the same business read this engine's state and send changes
// back. A snapshot is the engine's own state document (the reply of GET /api/state) and a change
// is an ordinary API request replayed against this engine, exactly as if the interface had sent
// it; the engine never merges data itself. Remote devices reach it through the vendor service,
// in a room named by a sync code and protected by a sync password.
//
// The state is read and actions are replayed in process through the payroll side (TSuiteHost),
// not through the network. An import's actions meet the staff access gate as the session that
// sent the file; the cloud exchange's payroll actions run as the engine's own, so phone changes
// keep arriving when staff access is on. Actions are sent one at a time; one counts as applied
// only when the local answer has a 2xx status.
//
// Free functions; thread-safe. The manager lock is held only while the settings are read or
// written, never during the vendor call or a replay: replayed actions take the API lock and may
// take the manager lock themselves.
#pragma once

#include <optional>
#include <string>

#include "suite/core/data_files.h"
#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;
struct TSuiteHost;

// The local state document, parsed; nothing when it could not be built or is empty.
std::optional<Json> ReadLocalState(const TSuiteHost& host);

// Replays every well-formed action of `actions` in order and gives the number applied. Skipped:
// elements that are not objects, empty paths, paths outside "/api/" and paths under
// "/api/quelvo/sync/" (so an import can never trigger itself).
//
// With `session_token` (an import a person sent), every action meets the staff access gate as
// that session, so a change file cannot do what its sender may not do directly. Without it (the
// cloud exchange, which runs for no one in particular) payroll actions run as the engine's own.
int ReplaySyncActions(TQuelvoManager& manager, const TSuiteHost& host, const Json& actions,
                      const std::string* session_token = nullptr);

// The cloud exchange with the vendor service for a cloud-now request body (an empty object uses
// the saved codes). Fills `reply` with the route's answer.
void RunCloudExchange(TQuelvoManager& manager, const TSuiteHost& host, const Json& request,
                      SuiteReply& reply);

// The "cloud-sync" step of the status check: runs the exchange with the saved codes when
// automatic sync is on and both codes have at least 4 characters; the reply is discarded.
void AutomaticCloudSync(TQuelvoManager& manager, const TSuiteHost& host);

// GET sync/export, POST sync/import, POST sync/cloud-now.
void SyncExportRoute(TQuelvoManager& manager, const TSuiteHost& host, SuiteReply& reply);
void SyncImportRoute(TQuelvoManager& manager, const TSuiteHost& host, const SuiteCall& call,
                     SuiteReply& reply);

}  // namespace hrp
