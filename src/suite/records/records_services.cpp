/*
 * Registers the records routes, info members and status-check steps on the manager, and turns the
 * ticket and error-report calls into JSON replies. The ticket routes pass the body to the ticket
 * functions and turn the outcome into ok, synced and ticketRef. The sync routes and the cloud-sync
 * step capture the host by value. The two status-check steps are registered in order,
 * resend-tickets before cloud-sync.
 */
#include "suite/records/records_services.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"
#include "suite/core/suite_request.h"
#include "suite/records/business_profile.h"
#include "suite/records/customers.h"
#include "suite/records/payments_paypal.h"
#include "suite/records/payments_paystack.h"
#include "suite/records/support_tickets.h"
#include "suite/records/team_sync.h"

namespace hrp {
namespace {

// The reply of the ticket and provider-request routes. A refused ticket answers 200 (the form
// shows the sentence); a provider request without a provider name answers 422.
void SendTicketOutcome(SuiteReply& reply, const TicketOutcome& outcome, int refusal_status) {
  // A refusal sends the outcome's error sentence with the status the caller chose. The synced and
  // ticketRef fields are sent only on success.
  if (!outcome.ok) return SendSuiteError(reply, refusal_status, outcome.error);
  Json answer = Json::object();
  answer["ok"] = true;
  answer["synced"] = outcome.synced;
  answer["ticketRef"] = outcome.ticket_ref;
  SendSuiteJson(reply, answer);
}

void SupportTicketRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  TicketRequest request;
  // Each field is passed on as sent, with no trimming or checks here. Any refusal comes back in
  // the outcome.
  request.name = TextMember(call.body, "name");
  request.email = TextMember(call.body, "email");
  request.phone = TextMember(call.body, "phone");
  request.subject = TextMember(call.body, "subject");
  request.message = TextMember(call.body, "message");
  SendTicketOutcome(reply, SubmitSupportTicket(manager, request), 200);
}

void ProviderRequestRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  // The whole body goes to SubmitProviderRequest, and a refusal answers 422.
  SendTicketOutcome(reply, SubmitProviderRequest(manager, call.body), 422);
}

void ErrorReportRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  const bool sent = SendErrorReport(manager, call.body);
  Json answer = Json::object();
  // The ok field is true even when the report was not delivered. The sent field carries the result
  // and picks the sentence shown.
  answer["ok"] = true;
  answer["sent"] = sent;
  answer["message"] =
      sent ? "Thank you. The error report reached our support team."
           : "The error report could not reach our support team right now. Please report it "
             "again once this workstation is back online.";
  SendSuiteJson(reply, answer);
}

}  // namespace

void RegisterRecordsServices(TQuelvoManager& manager, const TSuiteHost& host) {
  manager.AddRoute("POST", "support-ticket", SupportTicketRoute);
  manager.AddRoute("POST", "provider-request", ProviderRequestRoute);
  manager.AddRoute("POST", "error-report", ErrorReportRoute);
  // The tickets member is produced by this function over the manager passed in, rather than from a
  // value loaded here.
  manager.SetInfoMember("tickets", [](TQuelvoManager& m) { return LoadTickets(m); });

  manager.AddRoute("GET", "business-profile", GetBusinessProfileRoute);
  manager.AddRoute("POST", "business-profile", SaveBusinessProfileRoute);
  manager.AddRoute("GET", "customers", ListCustomersRoute);
  manager.AddRoute("POST", "customers", SaveCustomerRoute);
  // The same path serves list, save and delete, told apart by method. A POST with action "delete"
  // also deletes.
  manager.AddRoute("DELETE", "customers", DeleteCustomerRoute);
  manager.AddRoute("POST", "customer-paystack/charge", PaystackChargeRoute);
  manager.AddRoute("GET", "customer-paystack/verify", PaystackVerifyRoute);
  manager.AddRoute("POST", "customer-paypal/create", PaypalCreateRoute);
  manager.AddRoute("GET", "customer-paypal/verify", PaypalVerifyRoute);
  manager.SetInfoMember("businessProfile",
                        [](TQuelvoManager& m) { return LoadBusinessProfile(m); });
  // First step of every status check; the team sync fills the "cloud-sync" step after it.
  manager.SetStatusCheckStep("resend-tickets", [](TQuelvoManager& m) { ResendUnsyncedTickets(m); });

  // The sync routes keep their own copy of the payroll side: the caller's host is a temporary.
  manager.AddRoute("GET", "sync/export",
                   [host](TQuelvoManager& m, const SuiteCall&, SuiteReply& reply) {
                     // Export needs no call data, so only the host and the reply are passed on.
                     SyncExportRoute(m, host, reply);
                   });
  manager.AddRoute("POST", "sync/import",
                   [host](TQuelvoManager& m, const SuiteCall& call, SuiteReply& reply) {
                     SyncImportRoute(m, host, call, reply);
                   });
  manager.AddRoute("POST", "sync/cloud-now",
                   [host](TQuelvoManager& m, const SuiteCall& call, SuiteReply& reply) {
                     // Only the body is forwarded for a manual cloud exchange.
                     RunCloudExchange(m, host, call.body, reply);
                   });
  manager.SetStatusCheckStep("cloud-sync",
                             [host](TQuelvoManager& m) { AutomaticCloudSync(m, host); });
}

}  // namespace hrp
