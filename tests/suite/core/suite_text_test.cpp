// Text helpers and the request rules shared by every suite route.
#include "suite/core/suite_text.h"

#include <gtest/gtest.h>

#include "suite/core/suite_request.h"

namespace hrp {
namespace {

// The digest is expected as exactly 64 lowercase hex characters, two per byte of the 32-byte
// result, and an empty input still yields a full digest rather than an empty string.
TEST(SuiteTextTest, Sha256HexIsLowerCaseHexOfTheBytes) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SuiteTextTest, EscapesForUrlsXmlAndJson) {
  // Letters, digits and '-', '.', '_', '~' pass through unchanged; space, '/' and '&' become %XX
  // with uppercase hex, and 'é' is encoded one byte at a time as its two UTF-8 bytes.
  EXPECT_EQ(UrlEncode("a-z.A_Z~0 9/&é"), "a-z.A_Z~0%209%2F%26%C3%A9");
  EXPECT_EQ(XmlEscape("<a href=\"x\">Tom & Jerry's</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;");
  // Text that is already escaped is escaped again: the '&' of "&lt;" becomes "&amp;".
  EXPECT_EQ(XmlEscape("&lt;"), "&amp;lt;");
  EXPECT_EQ(JsonEscape(std::string("q\"b\\s/\b\t\n\f\r\x01\x1f", 13)),
            "q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f");
  EXPECT_EQ(JsonEscape("Zürich"), "Zürich");
}

TEST(SuiteTextTest, NormalizesKenyanPhones) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Traces: "0712 345 678" keeps its digits "0712345678" and the leading 0 becomes 254; nine
  // digits starting with 7 or 1 get 254 in front; anything else is '+' plus its digits, and no
  // digits gives an empty result.
  const Case cases[] = {
      {"0712 345 678", "+254712345678"},
      {"254712345678", "+254712345678"},
      {"+254-712-345-678", "+254712345678"},
      {"712345678", "+254712345678"},
      {"110345678", "+254110345678"},
      {"612345678", "+612345678"},
      {"no digits", ""},
      {"12345", "+12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeKenyanPhone(c.in), c.out);
  }
  EXPECT_EQ(DigitsOnly("a1b2-3"), "123");
}

TEST(SuiteTextTest, TrimAndAsciiCase) {
  // Control bytes such as \x01 are trimmed along with whitespace, while the inner space survives.
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_TRUE(EqualsIgnoreCase("USR-Admin", "usr-admin"));
  EXPECT_FALSE(EqualsIgnoreCase("usr-admin", "usr-admi"));
  EXPECT_EQ(ToUpperAscii("qlm-ab"), "QLM-AB");
}

TEST(QueryValueTest, FindsTheFirstPieceByNameRawAndIgnoringCase) {
  struct Case {
    const char* name;
    const char* query;
    const char* wanted;
    const char* expected;
  };
  // The name is compared whole and without regard to case, the value is returned raw with no
  // percent or '+' decoding, only the first '=' splits, and a missing name or a name with no '='
  // gives an empty value.
  const Case cases[] = {
      {"plain", "a=1&_qlv_tok=T1", "_qlv_tok", "T1"},
      {"name ignores case", "_QLV_TOK=T2", "_qlv_tok", "T2"},
      {"first wins", "x=1&x=2", "x", "1"},
      {"not percent-decoded", "tok=QLVSESS%2DAB+C", "tok", "QLVSESS%2DAB+C"},
      {"value keeps later equals signs", "k=a=b", "k", "a=b"},
      {"missing", "a=1", "b", ""},
      {"name without value", "flag&x=1", "flag", ""},
      {"empty query", "", "a", ""},
      {"prefix is not a match", "tokens=1", "token", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueryValue(c.query, c.wanted), c.expected);
  }
}

TEST(BodyObjectTest, AnythingButAnObjectGivesAnEmptyObject) {
  // Every input that is not a JSON object, including malformed text and a number out of double
  // range, must give an empty object rather than throw.
  for (const char* body : {"", "   ", "not json", "[1,2]", "\"text\"", "42", "{broken", "1e400"}) {
    SCOPED_TRACE(body);
    Json object = BodyObject(body);
    EXPECT_TRUE(object.is_object());
    EXPECT_TRUE(object.empty());
  }
  // Whitespace around an object body is accepted.
  EXPECT_EQ(BodyObject(" {\"url\":\"x\"} ")["url"], "x");
}

TEST(TypeRuleTest, AMemberOfAnotherTypeCountsAsAbsent) {
  Json body = BodyObject(R"({"s":"text","n":5,"f":5.0,"h":5.5,"b":true,"o":{}})");
  EXPECT_EQ(TextMember(body, "s"), "text");
  EXPECT_EQ(TextMember(body, "n", "dflt"), "dflt");
  EXPECT_EQ(TextMember(body, "missing", "dflt"), "dflt");
  EXPECT_TRUE(BoolMember(body, "b", false));
  EXPECT_FALSE(BoolMember(body, "s", false));
  EXPECT_EQ(IntMember(body, "n", 0), 5);
  // A whole-valued float such as 5.0 counts as an integer; 5.5 is treated as absent and the
  // default 7 comes back.
  EXPECT_EQ(IntMember(body, "f", 0), 5);
  EXPECT_EQ(IntMember(body, "h", 7), 7);
  EXPECT_EQ(IntMember(body, "s", 7), 7);
}

}  // namespace
}  // namespace hrp
