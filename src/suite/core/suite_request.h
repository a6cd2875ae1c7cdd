// The request and reply shapes of the suite, and the request rules every suite route shares:
// the query rule (QueryValue), the body rule (a JSON object or an empty one) and the type rule
// for body members (a member of another JSON type counts as absent).
//
// Plain data and pure functions; thread-safe.
#pragma once

#include <string>

#include "suite/core/data_files.h"

namespace hrp {

// A request as the suite sees it: raw query string (not decoded) and raw body.
struct SuiteRequest {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
};

// A reply the suite produced; the server thread delivers it with Connection "close" and
// Cache-Control "no-cache".
struct SuiteReply {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
};

// What a suite route receives: the request and its body under the body rule.
struct SuiteCall {
  const SuiteRequest& request;
  const Json& body;  // always an object
};

// The value of the first "&"-separated piece of `query` whose name equals `name` ignoring ASCII
// case; taken raw (never percent-decoded). "" when absent.
std::string QueryValue(const std::string& query, const std::string& name);

// The trimmed body parsed as JSON when it is an object; an empty object otherwise.
Json BodyObject(const std::string& body);

// Type rule: the member when it has the expected type, else the default.
std::string TextMember(const Json& object, const std::string& key,
                       const std::string& fallback = "");
bool BoolMember(const Json& object, const std::string& key, bool fallback);
long long IntMember(const Json& object, const std::string& key, long long fallback);

// Sets a JSON reply.
void SendSuiteJson(SuiteReply& reply, const Json& body, int status = 200);
// {"ok":false,"error":message} with the given status.
void SendSuiteError(SuiteReply& reply, int status, const std::string& message);

}  // namespace hrp
