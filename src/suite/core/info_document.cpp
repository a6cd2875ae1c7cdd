// The suite information document (GET /api/quelvo/info). Its members keep a fixed order; the
// areas built on the core fill their member through SetInfoMember, and until they do the member
// carries its default (an empty view or list).
#include <algorithm>
#include <stdexcept>

#include "suite/core/quelvo_manager.h"

namespace hrp {
namespace {

// The vendor's contact block, shown on the About screen.
struct VendorContact {
  const char* key;
  const char* value;
};
// With ordered_json the about object keeps the order of these entries.
constexpr VendorContact kVendorContact[] = {
    {"company", "Quelvo Code Solutions"},
    {"headquarters", "Nairobi, Kenya"},
    {"website", "https://quelvo.com"},
    {"aboutUrl", "https://quelvo.com/about"},
    {"email", "hello@quelvo.com"},
    {"supportEmail", "support@quelvo.com"},
    {"enterpriseEmail", "enterprise@quelvo.com"},
    {"phone", "+254 700 000 000"},
    {"whatsapp", "+254700000000"},
    {"whatsappUrl", "https://wa.me/254700000000"},
};

Json AboutBlock() {
  Json about = Json::object();
  for (const VendorContact& entry : kVendorContact) about[entry.key] = entry.value;
  return about;
}

// An omitted member: the hardware scan when its text is not a JSON object.
Json Omitted() { return Json(Json::value_t::discarded); }

}  // namespace

// The order here is the member order of the document, because BuildInfoDocument walks this list;
// it is also the whole set of keys SetInfoMember accepts.
const std::vector<std::string>& TQuelvoManager::InfoMemberKeys() {
  static const std::vector<std::string> kKeys = {
      "ok",           "appSlug",         "appName",        "version",  "platform",
      "machineId",    "lanPhoneURL",     "productPageURL", "about",    "update",
      "integrations", "businessProfile", "notifications",  "hardware", "smsLogs",
      "tickets"};
  return kKeys;
}

// The key is checked before the lock is taken; an unknown key throws, and a second call for the
// same key replaces the first member.
void TQuelvoManager::SetInfoMember(const std::string& key, InfoMember member) {
  const auto& keys = InfoMemberKeys();
  if (std::find(keys.begin(), keys.end(), key) == keys.end())
    throw std::invalid_argument("not a member of the information document: " + key);
  std::lock_guard<std::mutex> guard(registry_mutex_);
  info_members_[key] = std::move(member);
}

Json TQuelvoManager::BuildInfoDocument() {
  // Contributions are copied and the plain registry lock is released before any of them runs, so a
  // contributor may call back into the registry without deadlocking.
  std::map<std::string, InfoMember> contributed;
  {
    std::lock_guard<std::mutex> guard(registry_mutex_);
    contributed = info_members_;
  }
  // The recursive lock lets contributors, port() and LoadDataFile take mutex_ again on this same
  // thread.
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  Json doc = Json::object();
  for (const std::string& key : InfoMemberKeys()) {
    Json value;
    // An empty contributed function is treated as absent, so its key falls back to the default
    // below; a set one overrides even "ok".
    if (auto it = contributed.find(key); it != contributed.end() && it->second) {
      value = it->second(*this);
    } else if (key == "ok") {
      value = true;
    } else if (key == "appSlug") {
      value = app_slug_;
    } else if (key == "appName") {
      value = app_name_;
    } else if (key == "version") {
      value = kVersion;
    } else if (key == "platform") {
      value = kPlatformName;
    } else if (key == "machineId") {
      value = machine_id_;
    } else if (key == "lanPhoneURL") {
      value = LanPhoneUrl();
    } else if (key == "productPageURL") {
      value = VendorBaseUrl() + "/apps/" + app_slug_;
    } else if (key == "about") {
      value = AboutBlock();
    } else if (key == "update") {
      value = Json::object();
      value["status"] = update_.status;
      value["currentVersion"] = kVersion;
      value["latestVersion"] = update_.latest_version;
      value["releaseNotes"] = update_.release_notes;
      // Both conditions are needed: status "ready_to_restart" with an empty staged path, as left
      // after ApplyStagedUpdate has taken the path, gives false.
      value["readyToRestart"] =
          update_.status == "ready_to_restart" && !update_.staged_update_path.empty();
    } else if (key == "integrations" || key == "businessProfile") {
      value = Json::object();
    } else if (key == "notifications" || key == "smsLogs") {
      value = Json::array();
    } else if (key == "hardware") {
      std::optional<Json> scan = ParseJson(hardware_scan_);
      // A scan text such as "[]" parses as an array, so the "hardware" member is left out of the
      // document.
      value = scan && scan->is_object() ? *scan : Omitted();
    } else if (key == "tickets") {
      // A missing, unreadable or non-array tickets file yields an empty list.
      value = LoadDataFile("quelvo_tickets.json", JsonKind::kArray).value_or(Json::array());
    }
    // Any discarded value, including one returned by a contributor, leaves its key out of the
    // document.
    if (!value.is_discarded()) doc[key] = std::move(value);
  }
  return doc;
}

}  // namespace hrp
