#include "suite/outbound/outbound_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"
#include "suite/core/suite_request.h"
#include "suite/outbound/notifications.h"
#include "suite/outbound/updates.h"

namespace hrp {
namespace {

// POST /api/quelvo/notify: a test or custom notification from the user interface.
void NotifyRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const std::string title = TextMember(call.body, "title", manager.app_name());
  const std::string body =
      TextMember(call.body, "body", "Desktop & mobile notification channel active.");
  const std::string kind = TextMember(call.body, "kind", "info");
  const bool force = BoolMember(call.body, "force", false);
  const bool delivered = Notify(manager, title, body, force, kind);

  Json answer = Json::object();
  answer["ok"] = true;
  answer["osDelivered"] = delivered;
  answer["message"] =
      std::string("Notification logged") +
      (delivered ? " and dispatched to OS notification center" : " in app alert center") + ".";
  SendSuiteJson(reply, answer);
}

}  // namespace

void RegisterOutboundServices(TQuelvoManager& manager, const TSuiteHost&) {
  manager.AddRoute("POST", "notify", NotifyRoute);
  // The information document is built under the manager lock, which the list read takes again.
  manager.SetInfoMember("notifications", [](TQuelvoManager& m) { return LoadNotifications(m); });
  manager.SetStatusCheckStep("update-check", [](TQuelvoManager& m) { RunUpdateCheck(m); });
}

}  // namespace hrp
