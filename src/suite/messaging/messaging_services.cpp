#include "suite/messaging/messaging_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"

namespace hrp {

void RegisterMessagingServices(TQuelvoManager&, const TSuiteHost&) {}

}  // namespace hrp
