// The shared document pieces: brand colour, crest, approval stamp and barcode.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "receipt/receipt_formatter.h"
#include "receipt_fixtures.h"

namespace hrp {
namespace {

using testing::GoldenSettings;

// Counts matches that do not overlap: the search resumes after each match, so "aaaa" holds "aa"
// twice.
int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

// (angle, glyph) of every arc glyph of a stamp, in document order; y tells the arcs apart.
struct Glyph {
  // The fields are kept as the regex captured them, so angles compare as formatted text such as
  // "-98.00".
  std::string y, angle, text;
};
// Matches only glyph text elements at x 75 rotated about (75, 75), so the centre word and other
// text are skipped; the captures fill y, angle and glyph text in that order.
std::vector<Glyph> ArcGlyphs(const std::string& svg) {
  static const std::regex kGlyph(
      "<text x=\"75\" y=\"([0-9.]+)\" text-anchor=\"middle\" transform=\"rotate\\(([-0-9.]+) 75 "
      "75\\)\">([^<]*)</text>");
  std::vector<Glyph> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kGlyph), end; it != end; ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3]});
  return out;
}

// Joins the glyphs on the top arc, those at y 26.2; a space draws no glyph, so it vanishes from
// the result.
std::string TopText(const std::vector<Glyph>& glyphs) {
  std::string text;
  for (const Glyph& g : glyphs)
    if (g.y == "26.2") text += g.text;
  return text;
}

// Spaces and tabs around the colour are trimmed, and a colour that is blank after trimming gives
// the default.
TEST(BrandColorTest, TrimmedColourOrTheDefaultWhenBlank) {
  THrSettings s;
  s.brand_color = "  #0284c7 ";
  EXPECT_EQ(TReceiptFormatter::BrandColor(s), "#0284c7");
  s.brand_color = " \t ";
  EXPECT_EQ(TReceiptFormatter::BrandColor(s), "#6d28d9");
}

// Quotes, angle brackets and ampersands are escaped, an entity already present is escaped again,
// and the apostrophe is left as it is.
TEST(HtmlEscapeTest, EscapesMarkupButNotTheApostrophe) {
  EXPECT_EQ(TReceiptFormatter::HtmlEscape("<a href=\"x\">O'Neil &amp;</a>"),
            "&lt;a href=&quot;x&quot;&gt;O'Neil &amp;amp;&lt;/a&gt;");
}

// The colour appears exactly three times: a bottom border, a background and a thin border.
TEST(DocumentCssTest, ColourFillsTheThreeMarkedPlacesEscaped) {
  std::string css = TReceiptFormatter::DocumentCss("#123456");
  EXPECT_EQ(css.rfind("<style>", 0), 0u);
  EXPECT_EQ(css.substr(css.size() - 8), "</style>");
  EXPECT_EQ(CountOf(css, "#123456"), 3);
  EXPECT_NE(css.find("border-bottom:3px solid #123456"), std::string::npos);
  EXPECT_NE(css.find("background:#123456"), std::string::npos);
  EXPECT_NE(css.find("border:1.5px solid #123456"), std::string::npos);

  // A colour that tries to close the style block stays inert text.
  std::string hostile = TReceiptFormatter::DocumentCss("red</style><script>");
  // Escaping the hostile colour leaves one closing style tag, the one that ends the block, and no
  // script tag.
  EXPECT_EQ(hostile.find("<script>"), std::string::npos);
  EXPECT_EQ(CountOf(hostile, "</style>"), 1);
}

// A logo that is not blank goes into an img tag at the requested size with its quote escaped. A
// logo of only whitespace gives the generated SVG crest, sized to the request over a 72-unit view
// box.
TEST(CrestHtmlTest, LogoReplacesTheGeneratedCrest) {
  THrSettings s = GoldenSettings();
  s.logo_data_uri = "data:image/png;base64,iVBOR\"w0";
  EXPECT_EQ(
      TReceiptFormatter::CrestHtml(s, 58),
      "<img src=\"data:image/png;base64,iVBOR&quot;w0\" alt=\"Organization Crest\" "
      "style=\"width:58px;height:58px;object-fit:contain;border-radius:10px;display:block\">");

  s.logo_data_uri = "  \r\n";  // blank counts as no logo
  std::string svg = TReceiptFormatter::CrestHtml(s, 54);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("width=\"54\" height=\"54\" viewBox=\"0 0 72 72\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"hrCrest\""), std::string::npos);
  EXPECT_NE(svg.find("<stop offset=\"0\" stop-color=\"#0284c7\"/>"), std::string::npos);
  EXPECT_NE(svg.find("<stop offset=\"1\" stop-color=\"#3b0764\"/>"), std::string::npos);
  EXPECT_NE(svg.find("d=\"M22 49 C22 40, 50 40, 50 49 L50 52 L22 52 Z\" fill=\"#f3e8ff\""),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"29\" y=\"43\" width=\"14\" height=\"3.2\" rx=\"1.6\" "
                     "fill=\"#0284c7\"/>"),
            std::string::npos);
}

TEST(ApprovalStampSvgTest, LongNameKeepsItsFirst34Characters) {
  THrSettings s = GoldenSettings();
  s.org_name = "abcdefghij KLMNOPQRST uvwxyz0123 456789XYZW";  // 43 characters
  std::vector<Glyph> glyphs = ArcGlyphs(TReceiptFormatter::ApprovalStampSvg(s, "x", "ok"));
  // The first 34 characters, upper-cased; the spaces keep their place but draw nothing.
  EXPECT_EQ(TopText(glyphs), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  // 34 characters share 196 degrees: step 5.939..., the outermost at -/+ 98.00.
  EXPECT_EQ(glyphs.front().angle, "-98.00");
  // Of the first 34 characters, three are spaces, so 31 glyphs are drawn, and index 30 is the 34th
  // character, "4", at +98.00.
  EXPECT_EQ(glyphs[30].text, "4");
  EXPECT_EQ(glyphs[30].angle, "98.00");
}

// Angles are spaced 196 degrees divided by one less than the character count, capped at 7.2. Two
// characters sit at -3.60 and 3.60, and "A B" takes three slots, putting A at -7.20 and B at 7.20.
TEST(ApprovalStampSvgTest, ArcAnglesFollowTheCappedSteps) {
  struct Case {
    const char* name;
    std::string org;
    std::vector<std::string> top_angles;
  };
  const std::vector<Case> cases = {
      {"one character stands upright", "z", {"0.00"}},
      {"two characters use the 7.2 cap", "AB", {"-3.60", "3.60"}},
      {"a space keeps its angle", "A B", {"-7.20", "7.20"}},
      {"empty name falls back", "  ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THrSettings s;
    s.org_name = c.org;
    std::vector<Glyph> glyphs = ArcGlyphs(TReceiptFormatter::ApprovalStampSvg(s, "", ""));
    std::vector<std::string> top;
    for (const Glyph& g : glyphs)
      if (g.y == "26.2") top.push_back(g.angle);
    // An empty expected list marks the fallback case, which is checked by its joined text rather
    // than by angles.
    if (c.top_angles.empty()) {
      EXPECT_EQ(TopText(glyphs), "ZENTOVARHROFFICE");
    } else {
      EXPECT_EQ(top, c.top_angles);
    }
  }
}

// The stamp id and the word are trimmed and the word is upper-cased; the time after the date does
// not reach the arc. The bottom arc runs from +69 down to -69 degrees, the reverse of the top arc.
TEST(ApprovalStampSvgTest, BottomArcCarriesTheStampIdAndTheWordSitsInTheMiddle) {
  THrSettings s = GoldenSettings();
  std::string svg = TReceiptFormatter::ApprovalStampSvg(s, " 2025-01-28 09:15:00", " payslip ");
  std::vector<Glyph> glyphs = ArcGlyphs(svg);
  std::string bottom;
  std::vector<std::string> angles;
  for (const Glyph& g : glyphs) {
    if (g.y != "130.8") continue;
    bottom += g.text;
    angles.push_back(g.angle);
  }
  // "PAYROLL OFFICE * 2025-01-28": 27 characters over 138 degrees, step 5.3077 (32-bit).
  EXPECT_EQ(bottom, "PAYROLLOFFICE&#8226;2025-01-28");
  EXPECT_EQ(angles.front(), "69.00");
  EXPECT_EQ(angles.back(), "-69.00");
  EXPECT_NE(svg.find(">PAYSLIP</text></svg>"), std::string::npos);
  EXPECT_NE(svg.find(">HR &amp; PAYROLL</text>"), std::string::npos);
  EXPECT_NE(svg.find("style=\"display:block;transform:rotate(-8deg);opacity:0.90\""),
            std::string::npos);
  // The stroke colour #0284c7 appears on exactly three elements of this stamp.
  EXPECT_EQ(CountOf(svg, "stroke=\"#0284c7\""), 3);

  // A word that is blank after trimming falls back to APPROVED.
  std::string fallback = TReceiptFormatter::ApprovalStampSvg(s, "", "  ");
  EXPECT_NE(fallback.find(">APPROVED</text></svg>"), std::string::npos);
}

// Each character is escaped on its own, so &, < and > become entities within the top text, and the
// space is dropped.
TEST(ApprovalStampSvgTest, NameCharactersAreEscaped) {
  THrSettings s;
  s.org_name = "A&B <CO>";
  std::vector<Glyph> glyphs = ArcGlyphs(TReceiptFormatter::ApprovalStampSvg(s, "", "x"));
  EXPECT_EQ(TopText(glyphs), "A&amp;B&lt;CO&gt;");
}

// Characters are split by UTF-8 sequence, not by byte, so the accented letters each stay one
// glyph. Upper-casing changes only ASCII letters, so the lower-case é is kept as it is.
TEST(ApprovalStampSvgTest, MultiByteLettersStayWholeGlyphs) {
  THrSettings s;
  s.org_name = "Caf\u00e9 \u00c9toile";  // 11 characters, 13 bytes
  std::vector<Glyph> glyphs = ArcGlyphs(TReceiptFormatter::ApprovalStampSvg(s, "", "x"));
  std::vector<std::string> top;
  for (const Glyph& g : glyphs)
    if (g.y == "26.2") top.push_back(g.text);
  EXPECT_EQ(top,
            (std::vector<std::string>{"C", "A", "F", "\u00e9", "\u00c9", "T", "O", "I", "L", "E"}));
  // 11 characters over 196 degrees: 19.6 each, capped at 7.2; the first at -36.00.
  EXPECT_EQ(glyphs.front().angle, "-36.00");
}

// With no text, the width is 16, a margin of 8 on each side; the label element stays, empty, at x
// 8.
TEST(BarcodeSvgTest, EmptyTextIsSixteenWideWithoutBars) {
  std::string svg = TReceiptFormatter::BarcodeSvg("");
  EXPECT_EQ(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"44\" "
            "viewBox=\"0 0 16 44\"><text x=\"8\" y=\"41\" text-anchor=\"middle\" "
            "font-family=\"monospace\" font-size=\"8.5\" fill=\"#334155\"></text></svg>");
}

// Worked width: the bars end at x 25, plus the 8 margin gives 33. The label sits at x 16, half of
// 33 rounded down.
TEST(BarcodeSvgTest, EachByteDrawsTwoBarsFromItsValue) {
  // 'A' = 65: 65 mod 3 = 2 -> bar of 3 at 8, next x 13; (65 shr 2) mod 2 = 0 -> bar of 1 at 13,
  // next x 17. '<' = 60: 0 -> bar of 1 at 17, x 20; (15 mod 2) = 1 -> bar of 2 at 20, x 25.
  std::string svg = TReceiptFormatter::BarcodeSvg("A<");
  EXPECT_NE(svg.find("width=\"33\" height=\"44\" viewBox=\"0 0 33 44\""), std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"8\" y=\"4\" width=\"3\" height=\"28\" fill=\"#0f172a\"/>"
                     "<rect x=\"13\" y=\"4\" width=\"1\" height=\"28\" fill=\"#0f172a\"/>"
                     "<rect x=\"17\" y=\"4\" width=\"1\" height=\"28\" fill=\"#0f172a\"/>"
                     "<rect x=\"20\" y=\"4\" width=\"2\" height=\"28\" fill=\"#0f172a\"/>"
                     "<text x=\"16\""),
            std::string::npos);
  EXPECT_NE(svg.find(">A&lt;</text>"), std::string::npos);
}

}  // namespace
}  // namespace hrp
