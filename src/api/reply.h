// Reply helpers every route uses: JSON replies and the two static files.
#pragma once

#include <string>

#include "api/api_types.h"

namespace hrp {

// Status, content type "application/json; charset=utf-8", Connection "close",
// Cache-Control "no-cache", and the given body text.
void SendJSON(ApiReply& reply, const std::string& body, int status);

// Streams the file with the given content type, or answers 404 "Not found" when it is missing.
// Fonts are cached for a day; everything else is "no-cache".
void SendFile(ApiReply& reply, const std::string& path, const std::string& content_type);

// {"ok":false,"error":message}, every character escaped for JSON.
std::string ErrorJson(const std::string& message);

}  // namespace hrp
