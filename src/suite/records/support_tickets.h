// Support: tickets, provider requests and error reports sent from inside the application to the
// vendor service, and the local ticket list (quelvo_tickets.json in the data folder: newest
// first, never trimmed) that remembers whether each ticket reached the vendor.
//
// A ticket that did not reach the vendor is kept with synced false and a local reference, and
// ResendUnsyncedTickets (the first step of every status check) sends it again. A ticket counts as
// delivered only when the vendor answered with a 2xx status and did not refuse it.
//
// Free functions over the manager; thread-safe. The list is read and written only under the
// manager lock, and never across a network call: the resend marks exactly the records it sent in
// a fresh read of the list, so a ticket stored by a submission meanwhile is kept.
#pragma once

#include <string>

#include "suite/core/data_files.h"
#include "suite/outbound/http_client.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kTicketsFile = "quelvo_tickets.json";
// The e-mail given for provider requests whose contact is not an e-mail address.
inline constexpr const char* kProviderRequestEmail = "providers@quelvo.com";

// What the user asked; every member is taken trimmed.
struct TicketRequest {
  std::string name;
  std::string email;
  std::string phone;
  std::string subject;
  std::string message;
};

struct TicketOutcome {
  bool ok = false;
  std::string error;  // when not ok: a sentence for the user; nothing was sent or stored
  bool synced = false;
  std::string ticket_ref;
};

// Submits and stores one ticket. Throws std::runtime_error when the list cannot be written.
TicketOutcome SubmitSupportTicket(TQuelvoManager& manager, const TicketRequest& request,
                                  const HttpLimits& limits = {});

// Turns a provider request (the route's body object) into a ticket and submits it. An empty
// `providerName` gives ok false with its sentence and sends nothing.
TicketOutcome SubmitProviderRequest(TQuelvoManager& manager, const Json& body,
                                    const HttpLimits& limits = {});

// Sends an error report (the route's body object); true when the vendor took it. Not stored.
bool SendErrorReport(TQuelvoManager& manager, const Json& body, const HttpLimits& limits = {});

// Sends every stored ticket whose synced is not true and marks those the vendor took.
void ResendUnsyncedTickets(TQuelvoManager& manager, const HttpLimits& limits = {});

// The stored list (an empty array when the file is absent or not an array). Takes the lock.
Json LoadTickets(TQuelvoManager& manager);

}  // namespace hrp
