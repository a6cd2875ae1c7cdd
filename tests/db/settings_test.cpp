// Organisation settings: the seeded row, presets, and the checks and normalising of a save.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "db/hr_payroll_db.h"
#include "test_support.h"

namespace hrp {
namespace {

// The tagline of the corporate_sme preset, which the seeded row must carry unchanged.
constexpr const char* kCorporateTagline =
    "Corporate & SME Monthly Payroll, KRA PAYE, SHA 2.75%, NSSF Tier I/II & AHL 1.5%";
// The refusal messages are compared exactly, so any change of wording in SaveSettings must be
// mirrored here.
constexpr const char* kNssfMessage =
    "NSSF Tier II Upper Limit must be at least KES 6,000.00 (standard KES 72,000.00).";
constexpr const char* kNameMessage = "Organization / Employer name cannot be empty.";
constexpr const char* kCapMessage =
    "Maximum Salary Advance Cap percentage must be between 0% and 100%.";

class SettingsTest : public ::testing::Test {
 protected:
  // Each test opens a new database file in its own temporary directory and so starts from the
  // seeded settings row.
  void SetUp() override { db_ = std::make_unique<THrPayrollDB>(dir_ / "data/hr_payroll.sqlite3"); }

  THrPayrollDB& db() { return *db_; }

  THrSettings Load() {
    THrSettings s;
    db().LoadSettings(s);
    return s;
  }

  // Counts the rows in hr_settings. Tests expect exactly one after seeding, saving, reopening and
  // refused saves, so a save updates the single row rather than adding one.
  int64_t SettingsRows() {
    ResultSet rs = db().OpenQuery("SELECT COUNT(*) FROM hr_settings;");
    return rs.row().Int(0);
  }

  // dir_ is declared before db_, so db_ is destroyed first and the database closes before the
  // temporary directory goes.
  testing::TempDir dir_;
  std::unique_ptr<THrPayrollDB> db_;
};

// Compares a fixed subset of fields: the ones the checks and presets touch, plus the name, the PIN
// and the first signature. Address, contacts, footer, logo and the other two signatures are not
// compared.
void ExpectSameSettings(const THrSettings& a, const THrSettings& b) {
  EXPECT_EQ(a.org_name, b.org_name);
  EXPECT_EQ(a.org_preset, b.org_preset);
  EXPECT_EQ(a.tagline, b.tagline);
  EXPECT_EQ(a.employer_kra_pin, b.employer_kra_pin);
  EXPECT_EQ(a.dept_label, b.dept_label);
  EXPECT_EQ(a.nssf_upper_limit_kes, b.nssf_upper_limit_kes);
  EXPECT_EQ(a.personal_relief_kes, b.personal_relief_kes);
  EXPECT_EQ(a.max_advance_pct, b.max_advance_pct);
  EXPECT_EQ(a.standard_work_days, b.standard_work_days);
  EXPECT_EQ(a.sign1_title, b.sign1_title);
}

TEST_F(SettingsTest, NewDatabaseHoldsOneSeededRowWithTheCorporatePreset) {
  EXPECT_EQ(SettingsRows(), 1);
  THrSettings s = Load();
  EXPECT_EQ(s.org_name, "Our Organization Ltd");
  EXPECT_EQ(s.org_preset, "corporate_sme");
  EXPECT_EQ(s.tagline, kCorporateTagline);
  EXPECT_EQ(s.address_line, "P.O. Box 100-00100, Nairobi, Kenya");
  // The phone and email line is checked only by its phone prefix and by containing an @, not as a
  // whole string.
  EXPECT_EQ(s.phone_email.rfind("+254 700 000 000 | ", 0), 0u) << s.phone_email;
  EXPECT_NE(s.phone_email.find('@'), std::string::npos);
  EXPECT_EQ(s.employer_kra_pin, "P051000000A");
  EXPECT_EQ(s.employer_nssf_sha_info, "Employer NSSF: 00100000 | Employer SHA: SHA-KE-00100");
  EXPECT_EQ(s.bank_disburse_info, "Bank Corporate EFT & Safaricom M-Pesa B2C Payroll");
  EXPECT_EQ(s.dept_label, "Department / Cost Center");
  EXPECT_EQ(s.nssf_upper_limit_kes, 72000.0);
  EXPECT_EQ(s.personal_relief_kes, 2400.0);
  EXPECT_EQ(s.max_advance_pct, 50.0);
  EXPECT_EQ(s.standard_work_days, 22);
  EXPECT_EQ(s.payslip_footer,
            "Confidential Official Payslip \xE2\x80\x94 Retain for KRA iTax, SHA & NSSF "
            "Verification");
  EXPECT_EQ(s.logo_data_uri, "");
  EXPECT_EQ(s.brand_color, "#6d28d9");
  EXPECT_EQ(s.sign1_title, "HR & Payroll Officer");
  EXPECT_EQ(s.sign2_title, "Finance Manager");
  EXPECT_EQ(s.sign3_title, "Managing Director");
}

TEST_F(SettingsTest, ReopeningKeepsTheUsersSettings) {
  THrSettings s = Load();
  s.org_name = "Wanjiku Traders";
  std::string error;
  ASSERT_TRUE(db().SaveSettings(s, error)) << error;
  // The first instance is destroyed before the second opens the same file. One row afterwards
  // shows that opening an existing file does not seed again.
  db_.reset();
  db_ = std::make_unique<THrPayrollDB>(dir_ / "data/hr_payroll.sqlite3");
  EXPECT_EQ(SettingsRows(), 1);
  EXPECT_EQ(Load().org_name, "Wanjiku Traders");
}

// ApplyPreset is static and needs no database. The key is trimmed and lower-cased before matching,
// and an unknown or empty key gives corporate_sme. Every preset resets relief, NSSF limit and
// advance cap to 2400, 72000 and 50, and leaves the name, PIN and footer alone.
TEST(ApplyPresetTest, SelectsThePresetRowOrFallsBackToCorporate) {
  struct Case {
    const char* name;
    const char* key;
    const char* preset;
    const char* dept_label;
    int32_t work_days;
    const char* brand_color;
    const char* sign1;
    const char* sign3;
  };
  const Case cases[] = {
      {"school", "school_college_hr", "school_college_hr", "Academic Dept / Section", 22, "#4f46e5",
       "School Bursar / Payroll", "BOM Chairperson"},
      {"mixed case and padded", "  Hospital_Clinic_HR \t", "hospital_clinic_hr",
       "Clinical Ward / Unit", 26, "#0284c7", "Hospital HR Officer", "Medical Superintendent"},
      {"factory", "factory_casuals", "factory_casuals", "Production Line / Shift", 26, "#b45309",
       "Timekeeper & Payroll Clerk", "Factory General Manager"},
      {"ngo", "NGO_HOSPITALITY", "ngo_hospitality", "Grant Project / Duty Station", 26, "#0f766e",
       "HR & Admin Coordinator", "Country / Operations Director"},
      {"unknown word", "bakery", "corporate_sme", "Department / Cost Center", 22, "#6d28d9",
       "HR & Payroll Officer", "Managing Director"},
      {"empty key", "", "corporate_sme", "Department / Cost Center", 22, "#6d28d9",
       "HR & Payroll Officer", "Managing Director"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THrSettings s;
    s.org_name = "Kept Ltd";
    s.employer_kra_pin = "P000111222Z";
    s.payslip_footer = "kept footer";
    s.personal_relief_kes = 0;  // changed by the user; a preset puts it back
    s.nssf_upper_limit_kes = 9000;
    s.max_advance_pct = 10;
    THrPayrollDB::ApplyPreset(c.key, s);
    EXPECT_EQ(s.org_preset, c.preset);
    EXPECT_EQ(s.dept_label, c.dept_label);
    EXPECT_EQ(s.standard_work_days, c.work_days);
    EXPECT_EQ(s.brand_color, c.brand_color);
    EXPECT_EQ(s.sign1_title, c.sign1);
    EXPECT_EQ(s.sign3_title, c.sign3);
    EXPECT_FALSE(s.tagline.empty());
    EXPECT_FALSE(s.sign2_title.empty());
    EXPECT_EQ(s.personal_relief_kes, 2400.0);
    EXPECT_EQ(s.nssf_upper_limit_kes, 72000.0);
    EXPECT_EQ(s.max_advance_pct, 50.0);
    EXPECT_EQ(s.org_name, "Kept Ltd");
    EXPECT_EQ(s.employer_kra_pin, "P000111222Z");
    EXPECT_EQ(s.payslip_footer, "kept footer");
  }
}

TEST_F(SettingsTest, PresetAppliedThroughLoadAndSaveResetsTheRelief) {
  THrSettings s = Load();
  s.personal_relief_kes = 0;
  std::string error;
  ASSERT_TRUE(db().SaveSettings(s, error)) << error;
  // Confirms that a relief of 0 is stored as given, so the later 2400 can only come from
  // ApplyPreset.
  ASSERT_EQ(Load().personal_relief_kes, 0.0);

  s = Load();
  THrPayrollDB::ApplyPreset("Hospital_Clinic_HR", s);
  ASSERT_TRUE(db().SaveSettings(s, error)) << error;
  THrSettings stored = Load();
  EXPECT_EQ(stored.personal_relief_kes, 2400.0);
  EXPECT_EQ(stored.org_preset, "hospital_clinic_hr");
  EXPECT_EQ(stored.standard_work_days, 26);
  EXPECT_EQ(stored.tagline,
            "Doctors, Nurses, Locum Shift Allowances, SHA/NSSF/PAYE & Monthly Payslips");
  EXPECT_EQ(stored.sign2_title, "Hospital Accountant");
  // The organisation name stays the seeded one, because presets leave it alone.
  EXPECT_EQ(stored.org_name, "Our Organization Ltd");
}

TEST_F(SettingsTest, ChecksRunInOrderAndARefusalWritesNothing) {
  struct Case {
    const char* name;
    void (*edit)(THrSettings&);
    const char* error;  // empty: accepted
  };
  // Paired cases show the order of the checks: name, then NSSF limit, then advance cap, with only
  // the first failing message returned. The limit accepts 6000 but not 5999.99, the cap accepts 0
  // to 100 inclusive, and NaN is refused for both.
  const Case cases[] = {
      {"blank name", [](THrSettings& s) { s.org_name = " \t "; }, kNameMessage},
      {"name checked before the limit",
       [](THrSettings& s) {
         s.org_name = "";
         s.nssf_upper_limit_kes = 0;
       },
       kNameMessage},
      {"limit one cent below 6000", [](THrSettings& s) { s.nssf_upper_limit_kes = 5999.99; },
       kNssfMessage},
      {"limit exactly 6000", [](THrSettings& s) { s.nssf_upper_limit_kes = 6000; }, ""},
      {"limit checked before the cap",
       [](THrSettings& s) {
         s.nssf_upper_limit_kes = 100;
         s.max_advance_pct = 500;
       },
       kNssfMessage},
      {"cap 100", [](THrSettings& s) { s.max_advance_pct = 100; }, ""},
      {"cap 0", [](THrSettings& s) { s.max_advance_pct = 0; }, ""},
      {"cap one hundredth above 100", [](THrSettings& s) { s.max_advance_pct = 100.01; },
       kCapMessage},
      {"cap negative", [](THrSettings& s) { s.max_advance_pct = -0.01; }, kCapMessage},
      {"cap not a number",
       [](THrSettings& s) { s.max_advance_pct = std::numeric_limits<double>::quiet_NaN(); },
       kCapMessage},
      {"limit not a number",
       [](THrSettings& s) { s.nssf_upper_limit_kes = std::numeric_limits<double>::quiet_NaN(); },
       kNssfMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THrSettings before = Load();
    THrSettings s = before;
    // The tagline changes on every attempt, so a refused save that wrote anything would show up in
    // the comparison below.
    s.tagline = "changed by the attempt";
    c.edit(s);
    // Starts as stale, so an accepted save must clear it to an empty string.
    std::string error = "stale";
    bool ok = db().SaveSettings(s, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ok, std::string(c.error).empty());
    EXPECT_EQ(SettingsRows(), 1);
    if (!ok) {
      THrSettings after = Load();
      ExpectSameSettings(after, before);
      EXPECT_EQ(after.tagline, before.tagline);
    }
  }
}

TEST_F(SettingsTest, SaveNormalisesEachParameter) {
  struct Case {
    const char* name;
    void (*edit)(THrSettings&);
    void (*check)(const THrSettings&);
  };
  // Work days of 0 and 40 are replaced by 22, while 1 and 31 are kept. A negative relief is saved
  // as 0, whereas ComputeStatutory treats a negative relief as 2400.
  const Case cases[] = {
      {"work days 0 become 22", [](THrSettings& s) { s.standard_work_days = 0; },
       [](const THrSettings& s) { EXPECT_EQ(s.standard_work_days, 22); }},
      {"work days 40 become 22", [](THrSettings& s) { s.standard_work_days = 40; },
       [](const THrSettings& s) { EXPECT_EQ(s.standard_work_days, 22); }},
      {"work days 31 kept", [](THrSettings& s) { s.standard_work_days = 31; },
       [](const THrSettings& s) { EXPECT_EQ(s.standard_work_days, 31); }},
      {"work days 1 kept", [](THrSettings& s) { s.standard_work_days = 1; },
       [](const THrSettings& s) { EXPECT_EQ(s.standard_work_days, 1); }},
      {"negative relief stored as 0", [](THrSettings& s) { s.personal_relief_kes = -5; },
       [](const THrSettings& s) { EXPECT_EQ(s.personal_relief_kes, 0.0); }},
      {"employer PIN upper-cased, spaces dropped, hyphen kept",
       [](THrSettings& s) { s.employer_kra_pin = " p051 234-567 x "; },
       [](const THrSettings& s) { EXPECT_EQ(s.employer_kra_pin, "P051234-567X"); }},
      {"amounts rounded to cents",
       [](THrSettings& s) {
         s.nssf_upper_limit_kes = 72000.126;
         s.personal_relief_kes = 2400.004;
         s.max_advance_pct = 33.334;
       },
       [](const THrSettings& s) {
         // DOUBLE_EQ allows for cent values that a double cannot hold exactly. 72000.126 becomes
         // 72000.13, 2400.004 becomes 2400 and 33.334 becomes 33.33.
         EXPECT_DOUBLE_EQ(s.nssf_upper_limit_kes, 72000.13);
         EXPECT_DOUBLE_EQ(s.personal_relief_kes, 2400.0);
         EXPECT_DOUBLE_EQ(s.max_advance_pct, 33.33);
       }},
      {"texts trimmed, logo kept as given",
       [](THrSettings& s) {
         s.org_name = "  Acme Ltd \n";
         s.tagline = "\tBest pay ";
         s.sign3_title = " Director ";
         // The logo data URI is the one text not trimmed, so it is stored with its spaces.
         s.logo_data_uri = " data:image/png;base64,AAAA ";
       },
       [](const THrSettings& s) {
         EXPECT_EQ(s.org_name, "Acme Ltd");
         EXPECT_EQ(s.tagline, "Best pay");
         EXPECT_EQ(s.sign3_title, "Director");
         EXPECT_EQ(s.logo_data_uri, " data:image/png;base64,AAAA ");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THrSettings s = Load();
    c.edit(s);
    std::string error = "stale";
    // Every edit in this table is accepted: the values are normalised without an error.
    ASSERT_TRUE(db().SaveSettings(s, error));
    EXPECT_EQ(error, "");
    c.check(Load());
  }
}

}  // namespace
}  // namespace hrp
