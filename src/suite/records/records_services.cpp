#include "suite/records/records_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"

namespace hrp {

void RegisterRecordsServices(TQuelvoManager&, const TSuiteHost&) {}

}  // namespace hrp
