#include "api/request_body.h"

#include <cmath>
#include <limits>

namespace hrp {

JsonBody JsonBody::Parse(const std::string& body) {
  JsonBody out;
  size_t begin = 0, end = body.size();
  while (begin < end && static_cast<unsigned char>(body[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(body[end - 1]) <= ' ') --end;
  if (begin == end) return out;
  nlohmann::json value = nlohmann::json::parse(body.begin() + static_cast<long>(begin),
                                               body.begin() + static_cast<long>(end));
  if (value.is_object()) out.object_ = std::move(value);
  return out;
}

const nlohmann::json* JsonBody::Member(const char* name) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

std::string JsonBody::Text(const char* name, const std::string& fallback) const {
  const nlohmann::json* member = Member(name);
  return member && member->is_string() ? member->get<std::string>() : fallback;
}

double JsonBody::Number(const char* name, double fallback) const {
  const nlohmann::json* member = Member(name);
  if (!member || !member->is_number()) return fallback;
  double value = member->get<double>();
  return std::isfinite(value) ? value : fallback;
}

int32_t JsonBody::Integer(const char* name, int32_t fallback) const {
  const nlohmann::json* member = Member(name);
  if (!member || !member->is_number()) return fallback;
  if (member->is_number_integer()) {
    int64_t value = member->is_number_unsigned()
                        ? static_cast<int64_t>(std::min<uint64_t>(member->get<uint64_t>(),
                                                                  uint64_t{1} << 40))
                        : member->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      return fallback;
    return static_cast<int32_t>(value);
  }
  double value = member->get<double>();
  if (!std::isfinite(value) || value != std::trunc(value) ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return fallback;
  return static_cast<int32_t>(value);
}

}  // namespace hrp
