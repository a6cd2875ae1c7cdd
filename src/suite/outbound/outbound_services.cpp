#include "suite/outbound/outbound_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"

namespace hrp {

void RegisterOutboundServices(TQuelvoManager&, const TSuiteHost&) {}

}  // namespace hrp
