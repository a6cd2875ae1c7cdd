/*
 * Implements the shared request rules: raw query lookup, a body read as a JSON object or an empty
 * one, member readers that fall back on a type mismatch, and the JSON reply writers.
 */
#include "suite/core/suite_request.h"

#include <cmath>

#include "suite/core/suite_text.h"

namespace hrp {

std::string QueryValue(const std::string& query, const std::string& name) {
  size_t start = 0;
  // `<=` makes an empty query or a trailing '&' still yield one empty piece. For "a=1&B=2" and
  // name "b" the result is "2"; a piece "flag" without '=' gives "" for "flag".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view piece(query.data() + start, end - start);
    size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    if (EqualsIgnoreCase(key, name))
      return eq == std::string_view::npos ? std::string() : std::string(piece.substr(eq + 1));
    start = end + 1;
  }
  return "";
}

Json BodyObject(const std::string& body) {
  std::string trimmed = Trim(body);
  if (trimmed.empty()) return Json::object();
  std::optional<Json> parsed = ParseJson(trimmed);
  if (!parsed || !parsed->is_object()) return Json::object();
  return *parsed;
}

std::string TextMember(const Json& object, const std::string& key, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  // A member of another type, such as the number 5, gives the fallback.
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool BoolMember(const Json& object, const std::string& key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

long long IntMember(const Json& object, const std::string& key, long long fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_number_integer()) return it->get<long long>();
  // 5.0 is the same whole number to a script that sent it; a fraction is not.
  if (it->is_number_float()) {
    double value = it->get<double>();
    // The range keeps the value exact and inside long long. 5.0 gives 5, while 5.5 and 1e16 give
    // the fallback.
    if (value > -1e15 && value < 1e15 && value == std::floor(value))
      return static_cast<long long>(value);
  }
  return fallback;
}

void SendSuiteJson(SuiteReply& reply, const Json& body, int status) {
  reply.status = status;
  reply.content_type = "application/json; charset=utf-8";
  reply.body = DumpJson(body);
}

void SendSuiteError(SuiteReply& reply, int status, const std::string& message) {
  Json body = Json::object();
  body["ok"] = false;
  body["error"] = message;
  SendSuiteJson(reply, body, status);
}

}  // namespace hrp
