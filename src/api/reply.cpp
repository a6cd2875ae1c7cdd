/*
 * Fills an ApiReply in place as JSON text, a file stream or a plain 404, and builds the error
 * object the routes send. Each send sets sent so the caller can tell the request was answered.
 */
#include "api/reply.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace hrp {

void SendJSON(ApiReply& reply, const std::string& body, int status) {
  reply.status = status;
  reply.content_type = "application/json; charset=utf-8";
  reply.headers = {{"Connection", "close"}, {"Cache-Control", "no-cache"}};
  reply.body = body;
  // Drops any stream an earlier send attached, so the body text is what goes out.
  reply.file.reset();
  reply.sent = true;
}

void SendFile(ApiReply& reply, const std::string& path, const std::string& content_type) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable path from throwing, and a directory does
  // not count as a file, so both answer 404.
  bool is_file = std::filesystem::is_regular_file(path, ec);
  auto stream = is_file ? std::make_shared<std::ifstream>(path, std::ios::binary) : nullptr;
  reply.sent = true;
  if (!stream || !*stream) {
    reply.status = 404;
    reply.content_type = "text/plain; charset=utf-8";
    reply.headers = {{"Connection", "close"}, {"Cache-Control", "no-cache"}};
    reply.body = "Not found";
    reply.file.reset();
    return;
  }
  // This is a prefix test: "font/woff2" is cached for a day, while "text/css" gets no-cache.
  bool is_font = content_type.rfind("font/", 0) == 0;
  reply.status = 200;
  reply.content_type = content_type;
  reply.headers = {{"Connection", "close"},
                   {"Cache-Control", is_font ? "public, max-age=86400" : "no-cache"}};
  reply.body.clear();
  reply.file_size = std::filesystem::file_size(path, ec);
  if (ec) reply.file_size = 0;
  reply.file = std::move(stream);
}

std::string ErrorJson(const std::string& message) {
  nlohmann::ordered_json j;
  j["ok"] = false;
  j["error"] = message;
  // Output is compact and leaves non-ASCII characters as they are; invalid UTF-8 in the message is
  // replaced instead of raising.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace hrp
