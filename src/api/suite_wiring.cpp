/*
 * Registers the outbound, messaging, backup and records services with the manager, in that order,
 * all against the same host.
 */
#include "api/suite_wiring.h"

#include "suite/backup/backup_services.h"
#include "suite/messaging/messaging_services.h"
#include "suite/outbound/outbound_services.h"
#include "suite/records/records_services.h"

namespace hrp {

void WireSuiteServices(TQuelvoManager& manager, const TSuiteHost& host) {
  RegisterOutboundServices(manager, host);
  RegisterMessagingServices(manager, host);
  RegisterBackupServices(manager, host);
  RegisterRecordsServices(manager, host);
}

}  // namespace hrp
