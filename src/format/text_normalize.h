// Text helpers for what users type: phone numbers, payroll months, staff numbers, KRA / SHA /
// NSSF identifiers, and HTML escaping for the documents.
//
// Pure functions with no state; NormalizeMonth reads the clock seam (format/clock.h) for the
// current month. ASCII rules only, never the process locale. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace hrp {

// Characters of code 32 or below removed from both ends.
std::string TrimControl(std::string_view text);

// Kenyan mobile numbers to "+254..." (0XXXXXXXXX, 254XXXXXXXXX, 7XXXXXXXX / 1XXXXXXXX); any
// other text is returned trimmed, not reduced to its digits.
std::string NormalizePhone(std::string_view text);

// "YYYY-MM" for a month of the years 2000 to 2100 (anything after the 7th character ignored);
// the current local month for empty text; empty when the text is not a valid month.
std::string NormalizeMonth(std::string_view text);

// ASCII letters (upper-cased) and digits only.
std::string NormalizeStaffNo(std::string_view text);

// As NormalizeStaffNo, keeping "-" as well (KRA PINs, SHA and NSSF numbers).
std::string NormalizeIdNumber(std::string_view text);

// "&", "<", ">" and the double quote as entities; the apostrophe is left alone.
std::string HtmlEscape(std::string_view text);

}  // namespace hrp
