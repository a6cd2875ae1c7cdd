// Plugs every suite area into the manager at start-up. The API layer is the one place that sees
// both the payroll side and all suite areas, so the areas never depend on one another's wiring.
#pragma once

namespace hrp {

class TQuelvoManager;
struct TSuiteHost;

void WireSuiteServices(TQuelvoManager& manager, const TSuiteHost& host);

}  // namespace hrp
