// Integration settings: the one document (quelvo_integrations.json) that holds the credentials and
// preferences of every outside service and device the suite talks to — payments, the bulk-SMS
// gateway, the SMS / e-mail / WhatsApp providers, the default printer and modem port, the team
// sync codes and the two switches.
//
// Nothing is cached: every reader loads a fresh copy, so a save takes effect on the next request.
// Credentials (the three keys, the sync passkey and the three provider objects) are written
// through the manager's secrets-at-rest rule and come back opened from LoadIntegrations. The
// read-back view never carries a credential: keys show as masks, provider objects with their
// credential members masked.
//
// The desktop-notification switch `notificationsEnabled` is read by NotificationsEnabled in
// suite/outbound/notifications.h (the outbound area sits below this one), from this same file.
//
// Free functions; the manager lock (taken inside Load/Save) serialises the file. Callers doing a
// load-change-save hold manager.lock() around the whole sequence.
#pragma once

#include <string>
#include <vector>

#include "suite/core/data_files.h"
#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kIntegrationsFile = "quelvo_integrations.json";

// The members stored encrypted at rest.
const std::vector<SecretMember>& IntegrationSecretMembers();

// The document with its 21 keys and their defaults (the six provider keys are absent).
Json DefaultIntegrations();

// The stored document with its secrets opened, or the default document when the file is
// missing, unreadable, not JSON or not an object. Loading never writes.
Json LoadIntegrations(TQuelvoManager& manager);

// Writes the whole document with its secrets protected. False (with `error`) when the file could
// not be written; the old file is then untouched.
bool SaveIntegrations(TQuelvoManager& manager, const Json& settings, std::string* error = nullptr);

// Applies a save request to `settings`: walks the keys in their order with each key's cleaning
// rule, keeps a secret sent empty, honours the three clear flags, replaces provider objects whole
// and takes the two switches only from JSON booleans.
void ApplyIntegrationsRequest(Json& settings, const Json& request);

// The `integrations` member of the information document.
Json IntegrationsView(const Json& settings);

// Trimmed; "" stays ""; 18 characters or more show the first 5, "..." and the last 4; shorter
// ones show "********". The ends are shown only when at least as much stays hidden, since the
// masks travel in the information document: a 9-character key with its first 5 and last 4
// shown would be the whole key.
std::string MaskSecret(const std::string& text);

// The MSpace send endpoint: the QUELVO_MSPACE_URL override, else the saved endpoint (one trailing
// "/" or "\" removed), else the built-in endpoint.
std::string ResolveMspaceEndpoint(const Json& settings);

// POST /api/quelvo/integrations.
void SaveIntegrationsRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
