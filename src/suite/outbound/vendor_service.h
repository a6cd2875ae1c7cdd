// The vendor service: the maker's web service that takes support tickets and error reports,
// publishes update manifests, relays team sync and keeps remote backup copies. This file is the
// one place its paths are spelled, and how a caller tells that the service really took a call.
//
// Every call sends JSON and accepts JSON. The base URL is VendorBaseUrl() (QUELVO_API_BASE or
// the built-in value); the remote-backup calls use CloudVaultBaseUrl() (QUELVO_CLOUD_VAULT_URL),
// which QUELVO_API_BASE does not move.
//
// Free functions with no state; thread-safe.
#pragma once

#include <string>

#include "suite/core/data_files.h"
#include "suite/outbound/http_client.h"

namespace hrp {

inline constexpr const char* kSupportTicketPath = "/api/suite/support-ticket";
inline constexpr const char* kErrorReportPath = "/api/suite/error-report";

// VendorBaseUrl() followed by `path` (which begins with "/").
std::string VendorUrl(const std::string& path);

// GET ".../api/suite/{slug}/update-manifest?os={platform}&current={version}".
std::string UpdateManifestUrl(const std::string& app_slug);

// POST ".../api/suite/{slug}/cloud-sync/push".
std::string CloudSyncPushUrl(const std::string& app_slug);

// POST ".../api/suite/{slug}/cloud-backup/{action}" on the remote-backup base URL: `action` is
// "upload", "status", "download" or "delete"; a non-empty `backup_id` is URL-encoded and appended
// as one more path segment ("download/{id}", "delete/{id}").
std::string CloudBackupUrl(const std::string& app_slug, const std::string& action,
                           const std::string& backup_id = "");

// POSTs `body` as JSON (content type and accepted type "application/json").
HttpResult VendorPostJson(const std::string& url, const Json& body, const HttpLimits& limits = {});

// True when the service answered the call: a completed transfer with a 2xx status and a
// non-empty body. A proxy's or gateway's error page has a body too, but never a 2xx status.
bool VendorDelivered(const HttpResult& result);

}  // namespace hrp
