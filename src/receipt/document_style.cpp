// The pieces every document and report shares: the style block, the crest, the approval stamp
// and the decorative barcode.
#include <cstdio>
#include <string>
#include <vector>

#include "receipt/receipt_formatter.h"
#include "receipt/receipt_text.h"

namespace hrp {

using receipt::Esc;
using receipt::Trim;

namespace {

// Used whenever brand_color trims to empty; otherwise BrandColor returns the trimmed setting as it
// is.
constexpr const char* kDefaultBrandColor = "#6d28d9";
// Glyph limits for the stamp arcs: at most 34 characters of organisation name on the top arc and
// 10 of the stamp id on the bottom one.
constexpr size_t kStampNameMax = 34;
constexpr size_t kStampIdMax = 10;

// One glyph of a stamp arc, rotated about the stamp centre. Angles are printed with two decimals
// and "." (snprintf in the "C" numeric locale the engine runs with).
std::string ArcGlyph(const char* y, double angle, const std::string& glyph) {
  char rotate[48];
  // The buffer is far wider than any angle printed here: angles stay within plus or minus 98
  // degrees, half the widest span.
  std::snprintf(rotate, sizeof rotate, "%.2f", angle);
  // Every glyph is placed at x 75 and the given y, then rotate(angle 75 75) swings it around the
  // stamp centre, so y alone picks the top arc (26.2) or the bottom arc (130.8).
  return std::string("<text x=\"75\" y=\"") + y + "\" text-anchor=\"middle\" transform=\"rotate(" +
         rotate + " 75 75)\">" + glyph + "</text>";
}

// The arc step in 32-bit floating point, as the stamp has always been drawn: the span shared out
// between the gaps of the text, never wider than `max_step`.
float ArcStep(size_t count, float span, float max_step) {
  // A single glyph gets step 0 and sits at angle 0, straight above or below the centre; zero
  // glyphs draw nothing.
  if (count <= 1) return 0.0f;
  // Example: 11 glyphs over 196 degrees give 19.6 per gap, capped to 7.2; 34 glyphs give about
  // 5.94, under the cap, so the text fills the whole span.
  float step = span / static_cast<float>(count - 1);
  return step > max_step ? max_step : step;
}

}  // namespace

std::string TReceiptFormatter::BrandColor(const THrSettings& settings) {
  std::string color = Trim(settings.brand_color);
  return color.empty() ? kDefaultBrandColor : color;
}

std::string TReceiptFormatter::DocumentCss(const std::string& color) {
  // Escaped once here and reused in the three rules below that take the brand colour.
  const std::string c = Esc(color);
  return "<style>"
         ".jr-paper{background:#ffffff;color:#0f172a;max-width:860px;margin:0 auto;"
         "padding:34px 40px;border:1px solid #cbd5e1;border-radius:10px;"
         "box-shadow:0 4px 18px rgba(15,23,42,0.08);"
         "font-family:Inter,system-ui,sans-serif;"
         "font-size:12.8px;line-height:1.45;box-sizing:border-box}"
         ".jr-paper *{box-sizing:border-box}"
         ".jr-hdr{display:flex;justify-content:space-between;align-items:flex-start;gap:18px;"
         "border-bottom:3px solid " +
         c +
         ";padding-bottom:16px;margin-bottom:18px}"
         ".jr-brand{display:flex;gap:14px;align-items:center}"
         ".jr-title{margin:0;font-size:20px;font-weight:900}"
         ".jr-sub{margin:2px 0;color:#475569;font-size:12px}"
         ".jr-docbox{text-align:right}"
         ".jr-badge{display:inline-block;background:" +
         c +
         ";color:#ffffff;padding:5px 12px;border-radius:999px;font-weight:800;font-size:11px;"
         "letter-spacing:0.6px;white-space:nowrap}"
         ".jr-grid{display:grid;grid-template-columns:1fr 1fr;gap:10px 16px;background:#f8fafc;"
         "border:1px solid #e2e8f0;border-radius:8px;padding:12px 16px;margin-bottom:16px}"
         ".jr-kv{font-size:12.3px}"
         ".jr-kv strong{color:#0f172a}"
         ".jr-table-wrap{width:100%;overflow-x:auto;margin-bottom:16px}"
         ".jr-tbl{width:100%;border-collapse:collapse;font-size:12.3px}"
         ".jr-tbl th{background:#f1f5f9;text-align:left;padding:8px 10px;"
         "border-bottom:2px solid #cbd5e1;font-size:11px;text-transform:uppercase;"
         "white-space:nowrap}"
         ".jr-tbl td{padding:8px 10px;border-bottom:1px solid #e2e8f0}"
         ".jr-tbl tfoot td{font-weight:700;background:#f8fafc;border-top:2px solid #94a3b8}"
         ".jr-num{text-align:right !important;font-variant-numeric:tabular-nums;"
         "white-space:nowrap}"
         ".jr-tot{background:#faf5ff;border:1.5px solid " +
         c +
         ";border-radius:8px;padding:12px 16px;display:flex;justify-content:space-between;"
         "align-items:center;gap:16px}"
         ".jr-foot{display:flex;justify-content:space-between;align-items:flex-end;gap:20px;"
         "margin-top:20px;padding-top:14px;border-top:1px dashed #cbd5e1}"
         ".jr-signs{display:grid;grid-template-columns:1fr 1fr 1fr;gap:18px;margin-top:26px;"
         "text-align:center;font-size:11.5px;color:#334155}"
         ".jr-sign-line{border-top:1px solid #64748b;padding-top:6px;margin-top:28px;"
         "font-weight:700}"
         "</style>";
}

std::string TReceiptFormatter::CrestHtml(const THrSettings& settings, int32_t size_px) {
  const std::string size = std::to_string(size_px);
  // A logo wins whenever it is not blank after trimming; the untrimmed value is what goes into
  // src.
  if (!Trim(settings.logo_data_uri).empty()) {
    return "<img src=\"" + Esc(settings.logo_data_uri) +
           "\" alt=\"Organization Crest\" style=\"width:" + size + "px;height:" + size +
           "px;object-fit:contain;border-radius:10px;display:block\">";
  }
  // Without a logo an inline SVG is drawn: a rounded square filled with a gradient from the brand
  // colour to a fixed darker stop, with a head and shoulders figure on top.
  const std::string c = Esc(BrandColor(settings));
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
         "\" viewBox=\"0 0 72 72\" role=\"img\" aria-label=\"Organization Crest\">"
         "<defs><linearGradient id=\"hrCrest\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
         "<stop offset=\"0\" stop-color=\"" +
         c +
         "\"/><stop offset=\"1\" stop-color=\"#3b0764\"/></linearGradient></defs>"
         "<rect x=\"8\" y=\"8\" width=\"56\" height=\"56\" rx=\"14\" fill=\"url(#hrCrest)\"/>"
         "<circle cx=\"36\" cy=\"27\" r=\"7.5\" fill=\"#f3e8ff\"/>"
         "<path d=\"M22 49 C22 40, 50 40, 50 49 L50 52 L22 52 Z\" fill=\"#f3e8ff\"/>"
         "<rect x=\"29\" y=\"43\" width=\"14\" height=\"3.2\" rx=\"1.6\" fill=\"" +
         c + "\"/></svg>";
}

std::string TReceiptFormatter::ApprovalStampSvg(const THrSettings& settings,
                                                const std::string& stamp_id,
                                                const std::string& status_word) {
  const std::string c = Esc(BrandColor(settings));
  // The status word is trimmed and upper-cased (ASCII only), and falls back to APPROVED when
  // blank.
  std::string word = receipt::UpperAscii(Trim(status_word));
  if (word.empty()) word = "APPROVED";

  // Glyphs are whole UTF-8 characters, so a name such as "CAFÉ" keeps its letters intact.
  std::vector<std::string> top = receipt::Utf8Chars(receipt::UpperAscii(Trim(settings.org_name)));
  // A blank organisation name falls back to a fixed name, so the top arc is never empty.
  if (top.empty()) top = receipt::Utf8Chars("ZENTOVAR HR OFFICE");
  // Cutting at 34 glyphs can leave trailing spaces. They are dropped because a space keeps a slot
  // on the arc and would pull the letters off centre.
  if (top.size() > kStampNameMax) {
    top.resize(kStampNameMax);
    while (!top.empty() && Trim(top.back()).empty()) top.pop_back();
  }
  // The stamp id is cut to 10 whole characters, not bytes, before being joined back into a string.
  std::vector<std::string> id = receipt::Utf8Chars(Trim(stamp_id));
  if (id.size() > kStampIdMax) id.resize(kStampIdMax);
  std::string id_text;
  for (const std::string& c : id) id_text += c;
  // The bottom arc always reads PAYROLL OFFICE, a star and the id. With an empty id, the space
  // after the star stays as a final glyph slot that draws nothing.
  const std::vector<std::string> bottom = receipt::Utf8Chars("PAYROLL OFFICE * " + Trim(id_text));

  std::string glyphs;
  const size_t n = top.size();
  const float top_step = ArcStep(n, 196.0f, 7.2f);
  for (size_t i = 0; i < n; ++i) {
    if (top[i] == " ") continue;  // a space keeps its place on the arc but draws nothing
    // Angles run from -(n-1)*step/2 up to +(n-1)*step/2, left to right across the top. Example: n
    // 3 with step 7.2 gives -7.2, 0 and 7.2 degrees.
    double angle = static_cast<double>(i) * top_step - static_cast<double>(n - 1) * top_step * 0.5;
    glyphs += ArcGlyph("26.2", angle, Esc(top[i]));
  }
  const size_t m = bottom.size();
  // Example: PAYROLL OFFICE * plus a 10-character id is 27 glyphs, so 138/26 gives about 5.31 per
  // gap, just under the 5.4 cap.
  const float bottom_step = ArcStep(m, 138.0f, 5.4f);
  for (size_t j = 0; j < m; ++j) {
    if (bottom[j] == " ") continue;
    // The sign is reversed from the top arc. The first glyph gets the largest positive angle, so
    // the clockwise SVG rotation puts it at the lower left and the text reads left to right along
    // the bottom.
    double angle =
        static_cast<double>(m - 1) * bottom_step * 0.5 - static_cast<double>(j) * bottom_step;
    // The star is drawn as a bullet entity; every other glyph is escaped.
    glyphs += ArcGlyph("130.8", angle, bottom[j] == "*" ? "&#8226;" : Esc(bottom[j]));
  }

  // The three rings and the two centre lines are fixed; only the colour, the arc glyphs and the
  // status word vary. CSS tilts the whole stamp by 8 degrees.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"138\" height=\"138\" "
         "viewBox=\"0 0 150 150\" style=\"display:block;transform:rotate(-8deg);opacity:0.90\">"
         "<circle cx=\"75\" cy=\"75\" r=\"68\" fill=\"none\" stroke=\"" +
         c +
         "\" stroke-width=\"3.2\"/>"
         "<circle cx=\"75\" cy=\"75\" r=\"63\" fill=\"none\" stroke=\"" +
         c +
         "\" stroke-width=\"1\" stroke-dasharray=\"3,2\"/>"
         "<circle cx=\"75\" cy=\"75\" r=\"42\" fill=\"none\" stroke=\"" +
         c +
         "\" stroke-width=\"1.6\"/>"
         "<g fill=\"" +
         c + "\" font-family=\"Inter,Arial,sans-serif\" font-size=\"8.6\" font-weight=\"800\">" +
         glyphs +
         "</g>"
         "<text x=\"75\" y=\"72\" text-anchor=\"middle\" fill=\"" +
         c +
         "\" font-family=\"Inter,Arial,sans-serif\" font-size=\"10.2\" font-weight=\"900\">"
         "HR &amp; PAYROLL</text>"
         "<text x=\"75\" y=\"85\" text-anchor=\"middle\" fill=\"" +
         c + "\" font-family=\"Inter,Arial,sans-serif\" font-size=\"10.0\" font-weight=\"900\">" +
         Esc(word) + "</text></svg>";
}

// A decorative pattern drawn from the bytes of text: each byte gives two bars whose widths and
// gaps come from its value.
std::string TReceiptFormatter::BarcodeSvg(const std::string& text) {
  std::string bars;
  int x = 8;
  auto bar = [&bars](int at, int width) {
    bars += "<rect x=\"" + std::to_string(at) + "\" y=\"4\" width=\"" + std::to_string(width) +
            "\" height=\"28\" fill=\"#0f172a\"/>";
  };
  for (unsigned char b : text) {
    // The first bar is 1 to 3 wide from b mod 3, followed by an advance of 3 to 5. Example: 'A'
    // (65) gives 65 mod 3 = 2, so a 3-wide bar and x moves by 5.
    bar(x, b % 3 + 1);
    x += b % 3 + 3;
    // The second bar is 1 or 2 wide from bit 2 of the byte, followed by an advance of 4 or 5. For
    // 65, bit 2 is 0: a 1-wide bar, and x moves by 4.
    bar(x, (b >> 2) % 2 + 1);
    x += (b >> 2) % 2 + 4;
  }
  // An 8-unit margin after the last advance matches the starting x of 8, so an empty text still
  // yields a 16-wide SVG holding only the caption.
  const int width = x + 8;
  const std::string w = std::to_string(width);
  // The viewBox matches the width, so one unit is one pixel, and the caption is centred at half
  // the width.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
         "\" height=\"44\" viewBox=\"0 0 " + w + " 44\">" + bars + "<text x=\"" +
         std::to_string(width / 2) +
         "\" y=\"41\" text-anchor=\"middle\" font-family=\"monospace\" font-size=\"8.5\" "
         "fill=\"#334155\">" +
         Esc(text) + "</text></svg>";
}

}  // namespace hrp
