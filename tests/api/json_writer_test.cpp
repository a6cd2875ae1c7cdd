/*
 * Checks the JSON writer's string escaping, including replacement of invalid UTF-8, and its number
 * and nesting output, by exact text comparison.
 */
#include "api/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace hrp {
namespace {

TEST(JsonWriterTest, EscapesTextAndReplacesInvalidUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"control characters", "\r\n\t\b\f\x01\x1f", R"("\r\n\t\b\f\u0001\u001f")"},
      {"slash stays", "a/b", R"("a/b")"},
      {"valid multi-byte", "Nairobi \xE2\x80\x94 \xF0\x9F\x98\x80", "\"Nairobi \xE2\x80\x94 \xF0\x9F\x98\x80\""},
      {"lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"truncated sequence", "a\xE2\x80", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong encoding", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate half", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"embedded nul", std::string("a\0b", 3), R"("a\u0000b")"},
  };
  // SCOPED_TRACE names the failing case, and the parse check makes sure even replaced bytes leave
  // valid JSON.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded());
  }
}

TEST(JsonWriterTest, WritesNestedDocumentsAndPlainNumbers) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a").Number(39029.15);
  w.Key("b").Number(-0.0);
  w.Key("c").Number(NAN);
  w.Key("d").Integer(-42);
  w.Key("e").BeginArray().Bool(true).String("x").BeginObject().EndObject().EndArray();
  w.Key("f").BeginArray().EndArray();
  w.EndObject();
  // Negative zero and NaN are both written as plain 0, empty containers as {} and [], and no
  // spaces are added.
  EXPECT_EQ(w.text(), R"({"a":39029.15,"b":0,"c":0,"d":-42,"e":[true,"x",{}],"f":[]})");
}

}  // namespace
}  // namespace hrp
