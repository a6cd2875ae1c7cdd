// Organisation settings: the single hr_settings row, its validation and the sector presets.
#include <array>

#include "db/hr_payroll_db.h"
#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp {
namespace {

// The sector-specific part of the settings that one preset fills in.
struct TPreset {
  // ApplyPreset matches this against the trimmed, lowercased request, so a key must stay lowercase
  // ASCII to be selectable; the matched key becomes the stored org_preset.
  const char* key;
  const char* tagline;
  const char* dept_label;
  // Copied into standard_work_days; 22 and 26 lie inside the 1 to 31 range that SaveSettings
  // keeps.
  int32_t work_days;
  const char* brand_color;
  const char* sign1;
  const char* sign2;
  const char* sign3;
};

// The last row is the fallback for every key that matches none of the others.
constexpr std::array<TPreset, 5> kPresets = {{
    {"school_college_hr",
     "Private School & College BOM Teaching Staff, Support Payroll & Statutory Returns",
     "Academic Dept / Section", 22, "#4f46e5", "School Bursar / Payroll",
     "Principal / Head Teacher", "BOM Chairperson"},
    {"hospital_clinic_hr",
     "Doctors, Nurses, Locum Shift Allowances, SHA/NSSF/PAYE & Monthly Payslips",
     "Clinical Ward / Unit", 26, "#0284c7", "Hospital HR Officer", "Hospital Accountant",
     "Medical Superintendent"},
    {"factory_casuals",
     "Factory, EPZ, Farm & Contract Workforce Overtime, Attendance & M-Pesa B2C Payroll",
     "Production Line / Shift", 26, "#b45309", "Timekeeper & Payroll Clerk",
     "Plant Operations Manager", "Factory General Manager"},
    {"ngo_hospitality",
     "NGO Field Projects, Hotel & Security Guard Deployment, Grant Costing & PAYE",
     "Grant Project / Duty Station", 26, "#0f766e", "HR & Admin Coordinator",
     "Grants & Finance Lead", "Country / Operations Director"},
    {"corporate_sme",
     "Corporate & SME Monthly Payroll, KRA PAYE, SHA 2.75%, NSSF Tier I/II & AHL 1.5%",
     "Department / Cost Center", 22, "#6d28d9", "HR & Payroll Officer", "Finance Manager",
     "Managing Director"},
}};

// These equal the hr_settings column defaults. ApplyPreset writes the first three whatever preset
// is picked.
constexpr double kDefaultNssfUpperLimit = 72000.0;
constexpr double kDefaultPersonalRelief = 2400.0;
constexpr double kDefaultMaxAdvancePct = 50.0;
constexpr int32_t kDefaultWorkDays = 22;

// Only bytes A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// An UPDATE that matches no row is not an error in SQLite. Until row 1 exists, a save stores
// nothing yet still reports success.
constexpr const char* kUpdateSettings =
    "UPDATE hr_settings SET   org_name = :on, org_preset = :op, tagline = :tg, address_line = :ad, "
    "phone_email = :pe,   employer_kra_pin = :ek, employer_nssf_sha_info = :en, "
    "bank_disburse_info = :bd, dept_label = :dl,   nssf_upper_limit_kes = :nu, "
    "personal_relief_kes = :pr, max_advance_pct = :mp, standard_work_days = :wd,   "
    "payslip_footer = :pf, logo_data_uri = :lg, brand_color = :bc,   sign1_title = :s1, "
    "sign2_title = :s2, sign3_title = :s3 WHERE id = 1;";

// Gives a value to every NOT NULL TEXT column, since hr_settings has no defaults for them;
// SaveSettings overwrites most of these right after seeding.
constexpr const char* kSeedSettingsRow =
    "INSERT INTO hr_settings (id, org_name, org_preset, tagline, address_line, phone_email, "
    "employer_kra_pin, employer_nssf_sha_info, bank_disburse_info, dept_label, "
    "nssf_upper_limit_kes, personal_relief_kes, max_advance_pct, standard_work_days, "
    "payslip_footer, logo_data_uri, brand_color, sign1_title, sign2_title, sign3_title) VALUES "
    "(1, 'Our Organization Ltd', 'corporate_sme', '', '', '', 'P051000000A', '', '', "
    "'Department', 72000.0, 2400.0, 50.0, 22, '', '', '#6d28d9', 'HR Officer', 'Finance Manager', "
    "'Managing Director');";

}  // namespace

// Resets out first, so without a row the caller gets empty strings and zero amounts, including a
// zero NSSF limit and zero personal relief.
void THrPayrollDB::LoadSettings(THrSettings& out) {
  out = THrSettings{};
  ResultSet rs = OpenQuery("SELECT * FROM hr_settings WHERE id = 1;");
  if (rs.Eof()) return;
  out.org_name = rs.Text("org_name");
  out.org_preset = rs.Text("org_preset");
  out.tagline = rs.Text("tagline");
  out.address_line = rs.Text("address_line");
  out.phone_email = rs.Text("phone_email");
  out.employer_kra_pin = rs.Text("employer_kra_pin");
  out.employer_nssf_sha_info = rs.Text("employer_nssf_sha_info");
  out.bank_disburse_info = rs.Text("bank_disburse_info");
  out.dept_label = rs.Text("dept_label");
  out.nssf_upper_limit_kes = rs.Real("nssf_upper_limit_kes");
  out.personal_relief_kes = rs.Real("personal_relief_kes");
  out.max_advance_pct = rs.Real("max_advance_pct");
  out.standard_work_days = static_cast<int32_t>(rs.Int("standard_work_days"));
  out.payslip_footer = rs.Text("payslip_footer");
  out.logo_data_uri = rs.Text("logo_data_uri");
  out.brand_color = rs.Text("brand_color");
  out.sign1_title = rs.Text("sign1_title");
  out.sign2_title = rs.Text("sign2_title");
  out.sign3_title = rs.Text("sign3_title");
}

// Refuses an empty name, an NSSF limit below 6000 (5999.99 fails) and an advance cap outside 0 to
// 100. Two fields are corrected quietly instead: 0 or 40 work days is stored as 22, and a negative
// relief as 0.
bool THrPayrollDB::SaveSettings(const THrSettings& in, std::string& error) {
  error.clear();
  if (TrimControl(in.org_name).empty()) {
    error = "Organization / Employer name cannot be empty.";
    return false;
  }
  // Written as "not at least" so a value that is not a number is refused too.
  if (!(in.nssf_upper_limit_kes >= 6000)) {
    error = "NSSF Tier II Upper Limit must be at least KES 6,000.00 (standard KES 72,000.00).";
    return false;
  }
  if (!(in.max_advance_pct >= 0 && in.max_advance_pct <= 100)) {
    error = "Maximum Salary Advance Cap percentage must be between 0% and 100%.";
    return false;
  }
  int32_t work_days = in.standard_work_days;
  if (work_days < 1 || work_days > 31) work_days = kDefaultWorkDays;
  // NaN fails ">= 0" too, so it is stored as 0.
  double relief = in.personal_relief_kes >= 0 ? in.personal_relief_kes : 0.0;

  // The UPDATE is committed only after Run returns.
  WriteTransaction tx = BeginWrite();
  Statement st = Prepare(kUpdateSettings);
  // Text fields are trimmed, the employer PIN goes through NormalizeIdNumber instead, the logo is
  // bound exactly as given, and the two amounts and the percentage are rounded by RoundMoney.
  st.Bind(":on", TrimControl(in.org_name))
      .Bind(":op", TrimControl(in.org_preset))
      .Bind(":tg", TrimControl(in.tagline))
      .Bind(":ad", TrimControl(in.address_line))
      .Bind(":pe", TrimControl(in.phone_email))
      .Bind(":ek", NormalizeIdNumber(in.employer_kra_pin))
      .Bind(":en", TrimControl(in.employer_nssf_sha_info))
      .Bind(":bd", TrimControl(in.bank_disburse_info))
      .Bind(":dl", TrimControl(in.dept_label))
      .Bind(":nu", RoundMoney(in.nssf_upper_limit_kes))
      .Bind(":pr", RoundMoney(relief))
      .Bind(":mp", RoundMoney(in.max_advance_pct))
      .Bind(":wd", work_days)
      .Bind(":pf", TrimControl(in.payslip_footer))
      .Bind(":lg", in.logo_data_uri)
      .Bind(":bc", TrimControl(in.brand_color))
      .Bind(":s1", TrimControl(in.sign1_title))
      .Bind(":s2", TrimControl(in.sign2_title))
      .Bind(":s3", TrimControl(in.sign3_title));
  st.Run();
  tx.Commit();
  return true;
}

// Changes only the preset-owned fields in memory and writes nothing to the database. "
// Hospital_Clinic_HR " selects hospital_clinic_hr; an empty or unknown key selects corporate_sme,
// and org_preset takes the matched key rather than the text passed in.
void THrPayrollDB::ApplyPreset(const std::string& key, THrSettings& settings) {
  std::string wanted = AsciiLower(TrimControl(key));
  const TPreset* preset = &kPresets.back();
  for (const TPreset& candidate : kPresets) {
    if (wanted == candidate.key) {
      preset = &candidate;
      break;
    }
  }
  settings.org_preset = preset->key;
  settings.tagline = preset->tagline;
  settings.dept_label = preset->dept_label;
  settings.standard_work_days = preset->work_days;
  // Switching preset also resets the NSSF limit, the relief and the advance cap, so any custom
  // values are lost.
  settings.nssf_upper_limit_kes = kDefaultNssfUpperLimit;
  settings.personal_relief_kes = kDefaultPersonalRelief;
  settings.max_advance_pct = kDefaultMaxAdvancePct;
  settings.brand_color = preset->brand_color;
  settings.sign1_title = preset->sign1;
  settings.sign2_title = preset->sign2;
  settings.sign3_title = preset->sign3;
}

// Does anything only while hr_settings is empty. It inserts the literal row, commits it, then
// saves the seed values over it through SaveSettings.
void THrPayrollDB::SeedDefaultSettings() {
  {
    ResultSet rs = OpenQuery("SELECT COUNT(*) AS cnt FROM hr_settings;");
    if (!rs.Eof() && rs.Int("cnt") > 0) return;
  }
  THrSettings seed;
  seed.org_name = "Our Organization Ltd";
  seed.address_line = "P.O. Box 100-00100, Nairobi, Kenya";
  seed.phone_email = "+254 700 000 000 | hr@example.com";
  seed.employer_kra_pin = "P051000000A";
  seed.employer_nssf_sha_info = "Employer NSSF: 00100000 | Employer SHA: SHA-KE-00100";
  seed.bank_disburse_info = "Bank Corporate EFT & Safaricom M-Pesa B2C Payroll";
  seed.payslip_footer =
      "Confidential Official Payslip — Retain for KRA iTax, SHA & NSSF Verification";
  seed.logo_data_uri = "";
  ApplyPreset("corporate_sme", seed);

  {
    // The row must be inserted and committed before SaveSettings runs, because its UPDATE matches
    // nothing otherwise; the insert goes through db_ directly.
    WriteTransaction tx = BeginWrite();
    ExecOrThrow(db_, kSeedSettingsRow);
    tx.Commit();
  }
  std::string ignored;
  // The error is never read. The seed has a name, a 72000 limit and a 50 cap, all of which
  // SaveSettings accepts.
  SaveSettings(seed, ignored);
}

}  // namespace hrp
