#include "suite/backup/backup_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"

namespace hrp {

void RegisterBackupServices(TQuelvoManager&, const TSuiteHost&) {}

}  // namespace hrp
