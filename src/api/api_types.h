// The request and reply shapes the engine's handlers work with, independent of the HTTP library,
// so routes can be driven in process by tests and fuzzers.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hrp {

struct ApiRequest {
  std::string method;
  std::string path;          // without the query string
  std::string query_string;  // raw, as sent
  std::multimap<std::string, std::string> query;  // decoded fields by name
  std::string body;

  // First decoded query field of that name, or "" when absent.
  std::string QueryField(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  }
};

struct ApiReply {
  int status = 404;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is streamed from this open file instead of `body`.
  std::shared_ptr<std::ifstream> file;
  uint64_t file_size = 0;
  bool sent = false;
};

}  // namespace hrp
