/*
 * Builds the vendor service's request URLs from its base URLs, posts JSON bodies through the
 * shared HTTP client, and judges whether a reply counts as delivered. Update-manifest and sync
 * paths hang off VendorBaseUrl(), and backup paths hang off CloudVaultBaseUrl().
 */
#include "suite/outbound/vendor_service.h"

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/service_urls.h"

namespace hrp {

std::string VendorUrl(const std::string& path) { return VendorBaseUrl() + path; }

std::string UpdateManifestUrl(const std::string& app_slug) {
  // The platform name and version come from the manager's constants and are appended as they are,
  // without URL encoding.
  return VendorBaseUrl() + "/api/suite/" + app_slug +
         "/update-manifest?os=" + TQuelvoManager::kPlatformName +
         "&current=" + TQuelvoManager::kVersion;
}

std::string CloudSyncPushUrl(const std::string& app_slug) {
  return VendorBaseUrl() + "/api/suite/" + app_slug + "/cloud-sync/push";
}

std::string CloudBackupUrl(const std::string& app_slug, const std::string& action,
                           const std::string& backup_id) {
  std::string url = CloudVaultBaseUrl() + "/api/suite/" + app_slug + "/cloud-backup/" + action;
  // Only the backup ID is encoded. The slug and action go into the path verbatim.
  if (!backup_id.empty()) url += "/" + UrlEncode(backup_id);
  return url;
}

HttpResult VendorPostJson(const std::string& url, const Json& body, const HttpLimits& limits) {
  return HttpRequest("POST", url, DumpJson(body), "application/json", "application/json", {},
                     limits);
}

bool VendorDelivered(const HttpResult& result) {
  return result.success && result.status >= 200 && result.status <= 299 && !result.body.empty();
}

}  // namespace hrp
