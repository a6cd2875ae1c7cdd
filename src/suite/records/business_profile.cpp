/*
 * Loads, merges and saves the business profile object and serves it over two routes. The save
 * route holds the manager lock from load through save, so LoadBusinessProfile locks the same
 * recursive mutex a second time. The merge drops the session token member and turns every value
 * into trimmed text.
 */
#include "suite/records/business_profile.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// The gate reads the session token from this body member; it identifies a signed-in session and
// must never end up in a data file in the clear.
constexpr const char* kSessionTokenMember = "_qlvToken";

}  // namespace

Json LoadBusinessProfile(TQuelvoManager& manager) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  return manager.LoadDataFile(kBusinessProfileFile, JsonKind::kObject).value_or(Json::object());
}

void MergeProfileRequest(Json& profile, const Json& request) {
  // A stored value that is not an object is replaced by an empty object, so the merge always
  // writes into an object.
  if (!profile.is_object()) profile = Json::object();
  if (!request.is_object()) return;
  for (const auto& [key, value] : request.items()) {
    if (key == kSessionTokenMember) continue;
    // A number such as 42, or a nested object, is stored as an empty string and overwrites any
    // earlier text under that key.
    profile[key] = value.is_string() ? Trim(value.get<std::string>()) : std::string();
  }
}

void GetBusinessProfileRoute(TQuelvoManager& manager, const SuiteCall&, SuiteReply& reply) {
  Json answer = Json::object();
  answer["ok"] = true;
  answer["profile"] = LoadBusinessProfile(manager);
  SendSuiteJson(reply, answer);
}

void SaveBusinessProfileRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  Json profile = LoadBusinessProfile(manager);
  MergeProfileRequest(profile, call.body);
  std::string error;
  if (!manager.SaveDataFile(kBusinessProfileFile, profile, {}, &error))
    throw std::runtime_error(error);
  Json answer = Json::object();
  answer["ok"] = true;
  answer["profile"] = profile;
  answer["message"] = "Business details & Tax PIN saved.";
  SendSuiteJson(reply, answer);
}

}  // namespace hrp
