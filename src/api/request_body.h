// Reading a payroll request body: the body rule (trimmed; empty or not a JSON object gives "no
// object"; text that is not JSON raises the reader's error) and the type rule (a member of
// another JSON type than expected counts as absent and takes its default).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace hrp {

class JsonBody {
 public:
  // Raises nlohmann::json::exception when the trimmed body is not valid JSON.
  static JsonBody Parse(const std::string& body);

  // False when the body was empty or held a JSON value other than an object.
  bool has_object() const { return object_.is_object(); }

  std::string Text(const char* name, const std::string& fallback) const;
  double Number(const char* name, double fallback) const;
  // A JSON number that is a whole number within the 32-bit range; anything else is absent.
  int32_t Integer(const char* name, int32_t fallback) const;

 private:
  const nlohmann::json* Member(const char* name) const;
  nlohmann::json object_;
};

}  // namespace hrp
