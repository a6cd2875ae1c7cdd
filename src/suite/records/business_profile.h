// The business profile: the business's own details (name, tax PIN, address...) as entered on the
// settings screen, kept in quelvo_business.json as one object of free-form text fields. The
// interface chooses the keys; the store keeps whatever it is sent, each value as trimmed text,
// and never removes a key.
//
// Free functions over the manager; every load-change-save runs under the manager lock, so
// concurrent saves never interleave. The file is written whole through a temporary file.
#pragma once

#include "suite/core/data_files.h"
#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kBusinessProfileFile = "quelvo_business.json";

// The stored profile; an empty object when the file is missing, unreadable or not an object.
Json LoadBusinessProfile(TQuelvoManager& manager);

// Merges `request` into `profile`: every request key in order, its value read as text and
// trimmed (a value of another JSON type stores an empty text). The session token member the
// gate accepts in bodies is never stored.
void MergeProfileRequest(Json& profile, const Json& request);

// GET and POST /api/quelvo/business-profile.
void GetBusinessProfileRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
void SaveBusinessProfileRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
