// Plugs the messaging area of the suite into the manager: its /api/quelvo/ routes, its member of
// the information document and its thread hooks. Called once at start-up by the API layer.
#pragma once

namespace hrp {

class TQuelvoManager;
struct TSuiteHost;

void RegisterMessagingServices(TQuelvoManager& manager, const TSuiteHost& host);

}  // namespace hrp
