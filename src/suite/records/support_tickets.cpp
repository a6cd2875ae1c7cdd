/*
 * Submits support tickets and provider requests to the vendor service and keeps each ticket in a
 * local list with a reference and a synced flag. Error reports are sent but not stored.
 * SubmitProviderRequest builds a TicketRequest and hands it to SubmitSupportTicket. Both ticket
 * paths judge the vendor's answer with TicketAccepted, and ResendUnsyncedTickets later resends
 * stored tickets that were not accepted. The list is loaded, changed and saved under the manager's
 * recursive lock, and every vendor post is made while that lock is not held.
 */
#include "suite/records/support_tickets.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "format/clock.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/vendor_service.h"

namespace hrp {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// "TCK-LOCAL-" and the local time "hhnnss".
std::string LocalTicketRef() {
  // Only hour, minute and second go into the reference: 09:05:07 gives "TCK-LOCAL-090507".
  std::tm now = LocalNow();
  char ref[32];
  std::snprintf(ref, sizeof ref, "TCK-LOCAL-%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
  return ref;
}

// The vendor took the ticket: a 2xx answer with a body, and not a JSON object that refuses it.
bool TicketAccepted(const HttpResult& result, std::optional<Json>* reply_object = nullptr) {
  // A reply that is not JSON, or is JSON but not an object, counts as accepted. An object counts
  // only when its "ok" member is true, so {"ok":false} and {} are both refused, while a plain-text
  // body is accepted.
  if (!VendorDelivered(result)) return false;
  std::optional<Json> reply = ParseJson(result.body);
  if (reply && reply->is_object()) {
    // Copied out only for object replies, and also when "ok" is false, so callers must check the
    // return value before reading it.
    if (reply_object) *reply_object = reply;
    return BoolMember(*reply, "ok", false);
  }
  return true;
}

// A failed save throws with the manager's message, or with a generic one when that message is
// empty. In SubmitSupportTicket this happens after the vendor post, so the ticket may already have
// been accepted.
void SaveTickets(TQuelvoManager& manager, const Json& list) {
  std::string error;
  if (!manager.SaveDataFile(kTicketsFile, list, {}, &error))
    throw std::runtime_error(error.empty() ? "The support ticket list could not be saved." : error);
}

// Whitespace-only values count as empty and give the fallback.
std::string TrimmedText(const Json& body, const char* key, const std::string& fallback = "") {
  std::string value = Trim(TextMember(body, key));
  return value.empty() ? fallback : value;
}

}  // namespace

// The lock is recursive, so callers that already hold it (SubmitSupportTicket's store step) can
// call this.
Json LoadTickets(TQuelvoManager& manager) {
  Lock guard(manager.lock());
  return manager.LoadDataFile(kTicketsFile, JsonKind::kArray).value_or(Json::array());
}

TicketOutcome SubmitSupportTicket(TQuelvoManager& manager, const TicketRequest& request,
                                  const HttpLimits& limits) {
  TicketOutcome outcome;
  const std::string name = Trim(request.name);
  const std::string email = Trim(request.email);
  const std::string phone = Trim(request.phone);
  std::string subject = Trim(request.subject);
  const std::string message = Trim(request.message);
  // Validation comes before any post or save. Refusals leave ok false and ticket_ref empty.
  if (name.empty() || message.empty()) {
    outcome.error = "Please enter your name and describe how we can help.";
    return outcome;
  }
  if (email.empty() && phone.empty()) {
    outcome.error = "Please include your email or WhatsApp phone so we can reply.";
    return outcome;
  }
  if (subject.empty()) subject = manager.app_name() + " In-App Support Request";

  // Only these fields go to the vendor here. ticketRef, synced and createdAt are added after the
  // post, so they exist only in the stored copy.
  Json record = Json::object();
  record["app_slug"] = manager.app_slug();
  record["app_name"] = manager.app_name();
  record["app_version"] = TQuelvoManager::kVersion;
  record["os"] = manager.PlatformName();
  record["machine_id"] = manager.machine_id();
  record["name"] = name;
  record["email"] = email;
  record["phone"] = phone;
  record["subject"] = subject;
  record["message"] = message;

  // The local reference is replaced only when the vendor accepted the ticket and its object reply
  // carries a non-empty trimmed "ticket_ref".
  outcome.ticket_ref = LocalTicketRef();
  std::optional<Json> reply;
  // A failed or refused post still stores the ticket, with synced false, so the resend can retry
  // it.
  outcome.synced =
      TicketAccepted(VendorPostJson(VendorUrl(kSupportTicketPath), record, limits), &reply);
  if (outcome.synced && reply) {
    std::string vendor_ref = Trim(TextMember(*reply, "ticket_ref"));
    if (!vendor_ref.empty()) outcome.ticket_ref = vendor_ref;
  }

  record["ticketRef"] = outcome.ticket_ref;
  record["synced"] = outcome.synced;
  // Keeps the first 16 characters of the local timestamp.
  record["createdAt"] = LocalTimestamp().substr(0, 16);
  {
    // Load, insert and save happen under one lock hold, so two submissions cannot overwrite each
    // other's entry. Inserting at the front keeps the list newest first.
    Lock guard(manager.lock());
    Json list = LoadTickets(manager);
    list.insert(list.begin(), std::move(record));
    SaveTickets(manager, list);
  }
  // ok means the ticket was stored, whether or not it synced.
  outcome.ok = true;
  return outcome;
}

TicketOutcome SubmitProviderRequest(TQuelvoManager& manager, const Json& body,
                                    const HttpLimits& limits) {
  // Absent or blank members take their fallbacks: channel "SMS", business the app name plus "
  // User".
  const std::string channel = TrimmedText(body, "channel", "SMS");
  const std::string provider = TrimmedText(body, "providerName");
  const std::string country = TrimmedText(body, "country");
  const std::string contact = TrimmedText(body, "contact");
  const std::string notes = TrimmedText(body, "notes");
  const std::string business = TrimmedText(body, "businessName", manager.app_name() + " User");
  if (provider.empty()) {
    TicketOutcome refused;
    refused.error = "Enter the provider name you would like us to add.";
    return refused;
  }

  TicketRequest ticket;
  ticket.name = business;
  ticket.phone = contact;
  // The contact fills both phone and email, and email falls back to the fixed provider address.
  // Email is therefore never empty, and SubmitSupportTicket's reply-contact check cannot refuse a
  // provider request even with an empty contact.
  ticket.email = contact.find('@') != std::string::npos ? contact : kProviderRequestEmail;
  ticket.subject = "[PROVIDER REQUEST] " + channel + ": " + provider;
  // Channel "SMS", provider "P", country "KE" give "[PROVIDER REQUEST] SMS: P (KE)". Without a
  // country, the parenthesis is left off.
  if (!country.empty()) ticket.subject += " (" + country + ")";
  // All five labels are always present, and empty values stay blank after their label, so the
  // message is never empty.
  ticket.message = "Channel: " + channel + " | Provider: " + provider + " | Region: " + country +
                   " | Contact: " + contact + " | Notes: " + notes;
  return SubmitSupportTicket(manager, ticket, limits);
}

bool SendErrorReport(TQuelvoManager& manager, const Json& body, const HttpLimits& limits) {
  Json report = Json::object();
  report["app_slug"] = manager.app_slug();
  report["app_name"] = manager.app_name();
  report["app_version"] = TQuelvoManager::kVersion;
  report["os"] = manager.PlatformName();
  report["machine_id"] = manager.machine_id();
  report["section"] = TrimmedText(body, "section", "workspace");
  report["error_message"] = TrimmedText(body, "error_message", "Unexpected display issue");
  report["error_stack"] = TrimmedText(body, "error_stack");
  report["url"] = TrimmedText(body, "url");
  report["user_agent"] = TrimmedText(body, "user_agent");
  // Unlike tickets, the reply body is not examined, so an object answering "ok": false still
  // counts as delivered.
  return VendorDelivered(VendorPostJson(VendorUrl(kErrorReportPath), report, limits));
}

void ResendUnsyncedTickets(TQuelvoManager& manager, const HttpLimits& limits) {
  std::vector<Json> pending;
  {
    Lock guard(manager.lock());
    std::optional<Json> list = manager.LoadDataFile(kTicketsFile, JsonKind::kArray);
    // An absent or non-array file means nothing to resend. Non-object elements are skipped.
    if (!list) return;
    for (const Json& record : *list)
      if (record.is_object() && !BoolMember(record, "synced", false)) pending.push_back(record);
  }

  // Sent without the lock: a vendor that answers slowly must not hold up every suite request.
  std::vector<Json> accepted;
  // Each stored record is posted whole, including the ticketRef, synced and createdAt fields added
  // at submission.
  for (const Json& record : pending)
    if (TicketAccepted(VendorPostJson(VendorUrl(kSupportTicketPath), record, limits)))
      accepted.push_back(record);
  // Returning here avoids taking the lock and rewriting the file when nothing was accepted.
  if (accepted.empty()) return;

  // A fresh read: tickets stored while the resend was sending are in it and stay in it.
  Lock guard(manager.lock());
  std::optional<Json> list = manager.LoadDataFile(kTicketsFile, JsonKind::kArray);
  if (!list) return;
  bool changed = false;
  for (const Json& sent : accepted) {
    for (Json& record : *list) {
      // Records are matched by whole-record equality. One that changed between the two reads no
      // longer matches and is left as it is. The break marks one record per accepted copy, so
      // identical duplicates are marked one each.
      if (record == sent) {
        record["synced"] = true;
        changed = true;
        break;
      }
    }
  }
  // Saves only when a record was marked, and throws when the save fails.
  if (changed) SaveTickets(manager, *list);
}

}  // namespace hrp
