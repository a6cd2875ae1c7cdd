// Normalisers for what users type, and HTML escaping for documents.
#include "format/text_normalize.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "format/clock.h"

namespace hrp {
namespace {

// Each case's name is passed to SCOPED_TRACE, so a failed expectation reports which case it came
// from.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

// Only inputs of nine digits starting with 7 or 1, or starting with 254 or 0, gain the "+254"
// form; other input is only trimmed, as the 13-digit and starting-with-2 cases show.
TEST(NormalizePhoneTest, KenyanMobileNumbersGainTheCountryCode) {
  const TextCase cases[] = {
      {"local with spaces", "0712 345 678", "+254712345678"},
      {"country code without plus", "254712345678", "+254712345678"},
      {"nine digits starting 7", "712345678", "+254712345678"},
      {"nine digits starting 1", "110345678", "+254110345678"},
      {"thirteen digits kept as typed, trimmed", "  +254 (0) 712 345 678 ", "+254 (0) 712 345 678"},
      {"nine digits starting 2 kept", "212345678", "212345678"},
      {"no digits", " n/a ", "n/a"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizePhone(c.in), c.out);
  }
}

TEST(NormalizeMonthTest, AcceptsYearsTwoThousandToTwentyOneHundred) {
  const TextCase cases[] = {
      {"plain month", "2026-11", "2026-11"},
      {"date with spaces around", "  2026-11-30 ", "2026-11"},
      {"trailing text ignored", "2026-07xyz", "2026-07"},
      {"last year accepted, padded", " 2100-12 ", "2100-12"},
      {"first year accepted", "2000-01", "2000-01"},
      {"one-digit month", "2026-1", ""},
      {"slash separator", "2026/11", ""},
      {"year too early", "1999-12", ""},
      {"year too late", "2101-01", ""},
      {"month thirteen", "2026-13", ""},
      {"month zero", "2026-00", ""},
      {"letters in year", "20x6-11", ""},
      {"letters in month", "2026-1x", ""},
      {"only spaces are a blank month, not an invalid one", "   ", "current"},
  };
  // Pin the clock so the current month is known.
  std::tm pinned{};
  // std::tm counts years from 1900 and months from zero; mid-month at noon keeps any time zone
  // offset inside March.
  pinned.tm_year = 2026 - 1900;
  pinned.tm_mon = 2;  // March
  pinned.tm_mday = 15;
  pinned.tm_hour = 12;
  // A value of -1 lets mktime decide whether daylight saving applies.
  pinned.tm_isdst = -1;
  std::time_t t = std::mktime(&pinned);
  SetClockForTesting([t] { return t; });
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // "current" stands for whatever month the pinned clock gives, so blank input expects
    // "2026-03".
    EXPECT_EQ(NormalizeMonth(c.in), c.out == "current" ? "2026-03" : c.out);
  }
  EXPECT_EQ(NormalizeMonth(""), "2026-03");
  // EXPECT_EQ does not return early, so this unpinning runs even after a failed case.
  SetClockForTesting(nullptr);
}

TEST(NormalizeIdentifierTest, StaffNumbersAndIdNumbers) {
  // Staff numbers are upper-cased and keep only ASCII letters and digits.
  const TextCase staff[] = {
      {"hyphen and trailing space dropped", "emp-001 ", "EMP001"},
      {"slashes and spaces dropped", " hr/ 12 ", "HR12"},
      {"non-ASCII bytes dropped",
       "\xC3\xA9mp\xE2\x80\x93"
       "7",
       "MP7"},
  };
  for (const TextCase& c : staff) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeStaffNo(c.in), c.out);
  }
  // Unlike staff numbers, ID numbers keep hyphens.
  const TextCase ids[] = {
      {"hyphen kept, spaces dropped", "a012-345 678b", "A012-345678B"},
      {"other punctuation dropped", "p.051/000-000a", "P051000-000A"},
  };
  for (const TextCase& c : ids) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeIdNumber(c.in), c.out);
  }
}

// The "&lt;" case shows that "&" is escaped before the other characters and that existing entities
// are not recognised.
TEST(HtmlEscapeTest, EscapesAmpersandFirstAndLeavesApostrophes) {
  const TextCase cases[] = {
      {"an escaped entity is escaped again", "&lt;", "&amp;lt;"},
      {"all four characters", "<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
      {"apostrophe unchanged", "O'Brien", "O'Brien"},
      {"plain text unchanged", "Jane Wanjiru", "Jane Wanjiru"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HtmlEscape(c.in), c.out);
  }
}

}  // namespace
}  // namespace hrp
