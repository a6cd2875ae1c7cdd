/*
 * Registers the messaging area with the manager. It adds seven routes over six paths, with
 * hardware/scan answering both GET and POST. It also adds two information-document members, each
 * loading its file afresh every time the document is built.
 */
#include "suite/messaging/messaging_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"
#include "suite/messaging/bulk_sms.h"
#include "suite/messaging/hardware.h"
#include "suite/messaging/integration_settings.h"
#include "suite/messaging/message_log.h"
#include "suite/messaging/provider_messaging.h"

namespace hrp {

void RegisterMessagingServices(TQuelvoManager& manager, const TSuiteHost&) {
  manager.AddRoute("GET", "hardware/scan", HardwareScanRoute);
  manager.AddRoute("POST", "hardware/scan", HardwareScanRoute);
  manager.AddRoute("POST", "integrations", SaveIntegrationsRoute);
  manager.AddRoute("POST", "hardware/print", HardwarePrintRoute);
  manager.AddRoute("POST", "sms/send", SmsSendRoute);
  manager.AddRoute("POST", "messaging/send", MessagingSendRoute);
  manager.AddRoute("POST", "hardware/cash-drawer", CashDrawerRoute);

  // The view masks credentials, so the information document never carries the opened secrets that
  // LoadIntegrations returns.
  manager.SetInfoMember("integrations",
                        [](TQuelvoManager& m) { return IntegrationsView(LoadIntegrations(m)); });
  manager.SetInfoMember("smsLogs", [](TQuelvoManager& m) { return LoadSmsLog(m); });
}

}  // namespace hrp
