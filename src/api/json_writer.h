// A small streaming JSON writer for the large replies (the state snapshot), which would
// otherwise build a whole document tree only to print it once.
//
// Strings are escaped for JSON and invalid UTF-8 is replaced by U+FFFD, so stored text can never
// make a reply fail or produce invalid JSON. Numbers are written in their shortest round-trip
// form; non-finite numbers are written as 0. Not thread-safe; one writer per reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hrp {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // Writes a member name inside an object; the next value call writes its value.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  JsonWriter& Number(double value);
  JsonWriter& Integer(int64_t value);
  JsonWriter& Bool(bool value);
  // Inserts text that is already JSON (a value built elsewhere).
  JsonWriter& Raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Separate();

  std::string out_;
  bool need_comma_ = false;
};

// Appends `text` to `out` as a JSON string literal (quotes included).
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace hrp
