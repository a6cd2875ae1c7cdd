/*
 * Turns a request body into an optional JSON object and reads its members with fallbacks. Parse
 * trims the body and checks its nesting before any tree is built. The Text, Number and Integer
 * readers all go through Member, which yields nothing when no object was kept, so each reader then
 * returns its fallback.
 */
#include "api/request_body.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "suite/core/data_files.h"

namespace hrp {

JsonBody JsonBody::Parse(const std::string& body) {
  JsonBody out;
  size_t begin = 0, end = body.size();
  while (begin < end && static_cast<unsigned char>(body[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(body[end - 1]) <= ' ') --end;
  // For an all-blank body, object_ stays null, so has_object() is false and every reader gives its
  // fallback.
  if (begin == end) return out;
  const std::string_view text(body.data() + begin, end - begin);
  if (!JsonNestingWithin(text)) {
    // Refused like any other text the reader cannot take, before a tree is built.
    throw nlohmann::json::parse_error::create(
        101, begin + 1, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels",
        nullptr);
  }
  nlohmann::json value = nlohmann::json::parse(body.begin() + static_cast<long>(begin),
                                               body.begin() + static_cast<long>(end));
  // A valid array, string or number is parsed but dropped, leaving no object.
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
  if (!std::isfinite(value)) return fallback;
  return value == 0 ? 0.0 : value;  // -0 is zero; it must not be stored or shown as "-0"
}

int32_t JsonBody::Integer(const char* name, int32_t fallback) const {
  const nlohmann::json* member = Member(name);
  if (!member || !member->is_number()) return fallback;
  if (member->is_number_integer()) {
    // Unsigned values are clamped to 2^40 first, so a huge one such as 2^64-1 cannot wrap to -1 in
    // the cast; 5000000000 then fails the range test and gives the fallback.
    int64_t value =
        member->is_number_unsigned()
            ? static_cast<int64_t>(std::min<uint64_t>(member->get<uint64_t>(), uint64_t{1} << 40))
            : member->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      return fallback;
    return static_cast<int32_t>(value);
  }
  // A floating value must be whole: 7.0 gives 7, while 7.5 and 1e10 give the fallback.
  double value = member->get<double>();
  if (!std::isfinite(value) || value != std::trunc(value) ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return fallback;
  return static_cast<int32_t>(value);
}

}  // namespace hrp
