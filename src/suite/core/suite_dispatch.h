// The suite's entry point for every request: its static assets (the app icon, the shared style
// sheet and shell script), then the staff access gate, then the /api/quelvo/ route table. The
// core's own rows (information document, ping, update check and restart, browser opening) are
// registered here; TQuelvoManager::HandleRequest ties the steps together.
//
// Stateless apart from the manager; thread-safe.
#pragma once

#include <string>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// The built-in icon served for /favicon.ico when the installation has no ui/app-icon.png.
extern const char* const kBuiltInIconSvg;

// Serves /favicon.ico, /app-icon.png, /quelvo-mobile-first.css and /quelvo-shell.js for GET.
// False for any other request.
bool ServeSuiteAsset(const std::string& root_folder, const SuiteRequest& request,
                     SuiteReply& reply);

// The host name of a base URL ("https://api.example.com:8443/x" gives "api.example.com").
std::string HostOfUrl(const std::string& url);

// Adds the core's rows of the /api/quelvo/ table: info, sync/ping, check-update,
// restart-update and open-url.
void RegisterCoreRoutes(TQuelvoManager& manager);

}  // namespace hrp
