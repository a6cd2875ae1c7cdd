// The five statutory reports over a small store: golden pages, the month and kind rules, the
// employee cards' fall-backs, escaping, the key figures, and the saved page.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "receipt/receipt_formatter.h"
#include "receipt_fixtures.h"

namespace hrp {
namespace {

using testing::ExpectGolden;
using testing::ReceiptStore;

// Reports a match when part occurs anywhere in html, so the checks below hold wherever the
// fragment sits on the page.
bool Has(const std::string& html, const std::string& part) {
  return html.find(part) != std::string::npos;
}

// Two active employees and one who left; three payslips over two months.
class StatutoryReportTest : public ::testing::Test {
 protected:
  // Builds the shared store: the December payslip is added first and the two January ones out of
  // slip-number order, so any newest-first ordering seen later must come from the report itself
  // and not from insertion order.
  void SetUp() override {
    std::string error;
    // The golden settings fix the organisation text that the golden pages hold, so they must be
    // saved before any report is built.
    ASSERT_TRUE(store_.db().SaveSettings(testing::GoldenSettings(), error)) << error;
    first_ = store_.AddEmployee("EMP001", "Wanjiku Achieng", "Maternity Ward", "A012345678B", "",
                                "NSSF-1", "+254712345678", "KCB 1234567890", 50000);
    second_ = store_.AddEmployee("EMP002", "Otieno Kamau", "Theatre", "", "SHA-2", "");
    // The third employee's id is never kept, but the p9a test reaches it as id 3 because it is
    // added third.
    store_.AddEmployee("EMP003", "Former Staff", "Stores", "", "", "", "", "", 20000, 0);
    store_.AddPayslipFor(first_, "2024-12", "SLP-2024-0009");
    store_.AddPayslipFor(second_, "2025-01", "SLP-2025-0002");
    store_.AddPayslipFor(first_, "2025-01", "SLP-2025-0001");
  }

  // The defaults mirror the formatter's fall-backs: an empty month means every period, and
  // employee id 0 means the first employee, as the employee-card test shows.
  std::string Report(const std::string& kind, const std::string& month = "",
                     int32_t employee_id = 0) {
    return TReceiptFormatter::BuildStatutoryReport(store_.db(), kind, month, employee_id);
  }

  ReceiptStore store_;
  // Both stay 0 until SetUp stores the ids that AddEmployee returns.
  int32_t first_ = 0, second_ = 0;
};

TEST_F(StatutoryReportTest, EachKindMatchesItsGoldenPage) {
  for (const char* kind : {"muster", "kra_p10", "sha_nssf", "employee", "p9a"}) {
    SCOPED_TRACE(kind);
    // The golden file name is built from the kind, for example "muster" compares against
    // report_muster.html.
    ExpectGolden(std::string("report_") + kind + ".html", Report(kind));
  }
}

TEST_F(StatutoryReportTest, RowsNewestMonthFirstWithTotals) {
  std::string html = Report("muster");
  // A slip that is missing gives npos, the largest size_t, so EXPECT_LT fails for a or b as well;
  // only c needs the explicit check.
  size_t a = html.find("SLP-2025-0001"), b = html.find("SLP-2025-0002"),
         c = html.find("SLP-2024-0009");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The net total is gross less every deduction column: 150,000 − 9,000 − 4,125 − 2,250 −
  // 17,537.55 − 0 = 117,087.45. SHA is 2.75% of 150,000 = 4,125.
  EXPECT_TRUE(Has(html,
                  "<tfoot><tr><td colspan=\"2\">MASTER MUSTER ROLL TOTALS</td>"
                  "<td class=\"jr-num\">KES 150,000.00</td><td class=\"jr-num\">-KES 9,000.00</td>"
                  "<td class=\"jr-num\">-KES 4,125.00</td><td class=\"jr-num\">-KES 2,250.00</td>"
                  "<td class=\"jr-num\">-KES 17,537.55</td><td class=\"jr-num\">-KES 0.00</td>"
                  "<td class=\"jr-num\">KES 117,087.45</td></tr></tfoot>"));

  std::string p10 = Report("kra_p10");
  // EMP002 was added with no KRA PIN, so its P10 row shows UNSET instead of an empty cell.
  EXPECT_TRUE(Has(p10, "<td><code>UNSET</code></td><td><strong>EMP002</strong>"));
  EXPECT_TRUE(Has(p10, "<td class=\"jr-num\">-KES 5,125.00</td>")) << "NSSF + SHA + AHL";
  EXPECT_TRUE(Has(p10, "<td class=\"jr-num\">&mdash;</td>"));
  // 3% of the 150,000 gross is 4,500.
  EXPECT_TRUE(Has(p10, "<td class=\"jr-num\">KES 4,500.00</td></tr></tfoot>")) << "AHL 3%";

  std::string sha = Report("sha_nssf");
  EXPECT_TRUE(Has(sha, "<td colspan=\"3\">SHA &amp; NSSF REMITTANCE TOTALS</td>"));
  // 12% of the 150,000 gross is 18,000, which is larger than the muster roll's 9,000 NSSF column.
  EXPECT_TRUE(Has(sha, "<td class=\"jr-num\">KES 18,000.00</td></tr></tfoot>")) << "NSSF 12%";
}

TEST_F(StatutoryReportTest, InvalidOrAllMonthGivesEveryPeriod) {
  // A blank value, "all" in any case and with spaces, month 13, and a single-digit month all fall
  // back to the all-periods view instead of an error.
  for (const char* month : {"", "all", "ALL", " All ", "2025-13", "2025-3", " 2025-3 "}) {
    SCOPED_TRACE(month);
    std::string html = Report("muster", month);
    EXPECT_TRUE(Has(html, "All Processed Payroll Periods &bull; Printed: 2026-03-15"));
    EXPECT_TRUE(Has(html, "SLP-2024-0009"));
    EXPECT_TRUE(Has(html, "SLP-2025-0001"));
  }
  // Surrounding spaces are trimmed and a full date keeps only its year and month, so " 2025-01-31
  // " selects 2025-01.
  for (const char* month : {"2025-01", " 2025-01-31 "}) {
    SCOPED_TRACE(month);
    std::string html = Report("sha_nssf", month);
    EXPECT_TRUE(Has(html, "Payroll Period: 2025-01 &bull;"));
    EXPECT_TRUE(Has(html, "Period: 2025-01"));
    // The December slip's period must not appear anywhere once a single month is chosen.
    EXPECT_FALSE(Has(html, "2024-12"));
  }
  // A valid month with no payslips gives a single empty row that spans all nine P10 columns.
  EXPECT_TRUE(Has(Report("kra_p10", "2023-05"),
                  "<td colspan=\"9\" style=\"text-align:center;color:#64748b\">No payslips "
                  "processed for this period yet.</td>"));
}

TEST_F(StatutoryReportTest, KindIsTrimmedAndAnyOtherWordGivesTheMusterRoll) {
  struct Case {
    const char* kind;
    const char* title;
  };
  // Matching ignores case and surrounding spaces. An empty kind and an unknown word such as
  // "weekly" both fall through to the muster roll, whose full title starts with the prefix
  // expected here.
  const std::vector<Case> cases = {
      {"MUSTER",
       "MASTER PAYROLL MUSTER ROLL (GROSS, NSSF, SHA, HOUSING, PAYE, ADVANCES &amp; NET "
       "PAY)"},
      {"", "MASTER PAYROLL MUSTER ROLL"},
      {"weekly", "MASTER PAYROLL MUSTER ROLL"},
      {" Kra_P10 ", "KRA PAYE &amp; AFFORDABLE HOUSING LEVY STATUTORY RETURN SCHEDULE (P10)"},
      {"SHA_NSSF", "SHA (2.75%) &amp; NSSF (TIER I/II EMPLOYER + EMPLOYEE) BY-PRODUCT SCHEDULE"},
      {"Employee", "EMPLOYEE TAX CARD (P9A-STYLE SUMMARY) &amp; PAYSLIP HISTORY"},
      {"P9A", "ANNUAL TAX DEDUCTION CARD (P9A) \u2014 TAX YEAR 2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The title is looked for right after the style of its header box, so text elsewhere on the
    // page cannot satisfy the check.
    EXPECT_TRUE(
        Has(Report(c.kind), "max-width:300px;margin:8px 0 0 auto\">" + std::string(c.title)));
  }
}

TEST_F(StatutoryReportTest, P9aTaxYearComesFromTheMonthEvenWithoutPayslipsThatYear) {
  // The second employee has no 2024 payslips, yet the month alone sets the tax year to 2024 and
  // the table shows its empty state.
  std::string html = Report("p9a", "2024-06", second_);
  EXPECT_TRUE(Has(html, "TAX YEAR 2024</div><div class=\"jr-sub\">Tax Year: 2024 &bull;"));
  EXPECT_TRUE(Has(html, "No monthly payslips processed for this employee in tax year 2024 yet."));

  // Without a month: the latest year the employee was paid in, else the current year.
  EXPECT_TRUE(Has(Report("p9a", "", second_), "Tax Year: 2025"));
  EXPECT_TRUE(Has(Report("p9a", "", first_), "ANNUAL P9A TOTALS (2025)"));
  EXPECT_TRUE(Has(Report("p9a", "2024-12", first_), "ANNUAL P9A TOTALS (2024)"));
  // Employee 3 has never been paid and "ALL" is not a month, so the year falls back to the current
  // one, 2026, the same year as the printed date on the all-periods page.
  EXPECT_TRUE(Has(Report("p9a", "ALL", 3), "Tax Year: 2026"));
}

TEST_F(StatutoryReportTest, EmployeeCardsPickTheFirstEmployeeWhenNoneIsChosen) {
  // With id 0 the card shows EMP001. Its empty SHA number shows as N/A here but as UNSET on the
  // P9A card below.
  std::string card = Report("employee", "2024-12", 0);
  EXPECT_TRUE(Has(card,
                  "<strong>EMP001 \u2014 Wanjiku Achieng | Officer (Maternity Ward) | KRA "
                  "PIN: A012345678B | SHA: N/A | NSSF: NSSF-1 | Monthly Gross: KES "
                  "50,000.00</strong>"));
  EXPECT_TRUE(Has(card, "SLP-2025-0001")) << "the month does not filter the history";
  // The first employee has two payslips at 50,000 each, so the cumulative total is 100,000
  // whatever month is passed.
  EXPECT_TRUE(Has(card, "<td>CUMULATIVE P9A TOTALS</td><td class=\"jr-num\">KES 100,000.00</td>"));

  // A negative id also falls back to the first employee.
  std::string p9a = Report("p9a", "", -4);
  EXPECT_TRUE(Has(p9a,
                  "<strong>Employee: EMP001 \u2014 Wanjiku Achieng | Job Title: Officer "
                  "(Maternity Ward)</strong>"));
  EXPECT_TRUE(Has(p9a,
                  "<strong>Employee KRA PIN: A012345678B | SHA No: UNSET | NSSF No: NSSF-1 "
                  "| Employer PIN: P051234567Z</strong>"));

  // An id that matches no employee gives the empty states instead of the first employee.
  std::string missing = Report("employee", "", 999);
  EXPECT_TRUE(Has(missing, "<strong>No employee registered yet.</strong>"));
  EXPECT_TRUE(Has(missing, "No payslips generated for this employee yet."));
}

TEST_F(StatutoryReportTest, KeyFiguresAreTheSameForEveryKindAndMonth) {
  // Cuts from the grid's opening tag up to, but not including, the first "</div></div>" after it,
  // which leaves the four key-figure cells.
  auto key_figures = [](const std::string& html) {
    size_t begin = html.find("<div class=\"jr-grid\">");
    return html.substr(begin, html.find("</div></div>", begin) - begin);
  };
  const std::string expected = key_figures(Report("muster"));
  EXPECT_EQ(expected,
            "<div class=\"jr-grid\"><div class=\"jr-kv\">Active Workforce: <strong>2 Staff (3 "
            "Payslips Processed)</strong></div><div class=\"jr-kv\">Cumulative Gross Payroll: "
            "<strong>KES 150,000.00</strong></div><div class=\"jr-kv\">Combined Statutories "
            "(PAYE/SHA/NSSF/AHL): <strong>KES 44,162.55</strong></div><div "
            "class=\"jr-kv\">Cumulative Net Disbursed: <strong>KES 117,087.45</strong>");
  // The figures describe the whole store, so no kind, month (including one with no payslips) or
  // chosen employee changes them.
  for (const char* kind : {"muster", "kra_p10", "sha_nssf", "employee", "p9a"}) {
    for (const char* month : {"", "2025-01", "2024-12", "2030-01"}) {
      SCOPED_TRACE(std::string(kind) + " " + month);
      EXPECT_EQ(key_figures(Report(kind, month, second_)), expected);
    }
  }
}

TEST(StatutoryReportBrandTest, DefaultColourAndLogoReachTheReportFrame) {
  ReceiptStore store;
  THrSettings s = testing::GoldenSettings();
  // A colour of only spaces counts as unset, so the default purple is used for the border, the
  // gradient and the stroke.
  s.brand_color = "   ";
  std::string error;
  ASSERT_TRUE(store.db().SaveSettings(s, error)) << error;
  std::string html = TReceiptFormatter::BuildStatutoryReport(store.db(), "kra_p10", "", 0);
  EXPECT_TRUE(Has(html, "border-bottom:3px solid #6d28d9"));
  // With no logo set, the frame draws an inline SVG crest at 56 by 56.
  EXPECT_TRUE(Has(html, "width=\"56\" height=\"56\" viewBox=\"0 0 72 72\""));
  EXPECT_TRUE(Has(html, "<stop offset=\"0\" stop-color=\"#6d28d9\"/>"));
  EXPECT_TRUE(Has(html, "stroke=\"#6d28d9\" stroke-width=\"3.2\""));
  EXPECT_TRUE(Has(html, ">CERTIFIED</text></svg></div></div>"));

  s.logo_data_uri = "data:image/png;base64,QUJD";
  ASSERT_TRUE(store.db().SaveSettings(s, error)) << error;
  html = TReceiptFormatter::BuildStatutoryReport(store.db(), "muster", "", 0);
  EXPECT_TRUE(Has(html,
                  "<img src=\"data:image/png;base64,QUJD\" alt=\"Organization Crest\" "
                  "style=\"width:56px;height:56px;"));
  // Once a logo data URI is saved, an img tag replaces the SVG crest, so the crest's marker text
  // must be gone.
  EXPECT_FALSE(Has(html, "hrCrest"));
}

TEST(StatutoryReportEmptyTest, NoEmployeesGiveTheEmptyStates) {
  // No settings are saved here, so the report uses whatever settings apply when none exist.
  ReceiptStore store;
  struct Case {
    const char* kind;
    int columns;
    const char* empty;
    bool no_employee;
  };
  // The column count is the colspan of each kind's empty row. The "no employee" banner appears
  // only for the two per-employee kinds.
  const std::vector<Case> cases = {
      {"muster", 9, "No payroll muster roll entries generated yet.", false},
      {"kra_p10", 9, "No payslips processed for this period yet.", false},
      {"sha_nssf", 8, "No SHA / NSSF by-product entries processed yet.", false},
      {"employee", 8, "No payslips generated for this employee yet.", true},
      {"p9a", 9, "No monthly payslips processed for this employee in tax year 2026 yet.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string html = TReceiptFormatter::BuildStatutoryReport(store.db(), c.kind, "", 0);
    EXPECT_TRUE(Has(html, "<tr><td colspan=\"" + std::to_string(c.columns) +
                              "\" style=\"text-align:center;color:#64748b\">" + c.empty +
                              "</td></tr></tbody></table></div>"));
    // An empty table gets no totals footer.
    EXPECT_FALSE(Has(html, "<tfoot>"));
    EXPECT_EQ(Has(html, "<strong>No employee registered yet.</strong>"), c.no_employee);
    EXPECT_TRUE(Has(html, "Active Workforce: <strong>0 Staff (0 Payslips Processed)</strong>"));
  }
  std::string p9a = TReceiptFormatter::BuildStatutoryReport(store.db(), "p9a", "", 0);
  // This employer PIN differs from the golden settings' PIN, so it comes from the settings that
  // apply when none have been saved.
  EXPECT_TRUE(Has(p9a, "<strong>Employer KRA PIN: P051000000A</strong>"));
}

TEST(StatutoryReportEscapeTest, NameWithMarkupIsEscapedInEveryCell) {
  ReceiptStore store;
  // Each identifier field carries a markup character (<, & or ") so that each field's escaping is
  // tested.
  int32_t id = store.AddEmployee("EMP009", "Otieno <Boss> & Sons", "R&D <Lab>", "PIN<1>", "SHA&2",
                                 "NSSF\"3");
  store.AddPayslipFor(id, "2025-02", "SLP-2025-0042");
  for (const char* kind : {"muster", "kra_p10", "sha_nssf", "employee", "p9a"}) {
    SCOPED_TRACE(kind);
    std::string html = TReceiptFormatter::BuildStatutoryReport(store.db(), kind, "", id);
    EXPECT_TRUE(Has(html, "Otieno &lt;Boss&gt; &amp; Sons"));
    EXPECT_FALSE(Has(html, "<Boss>"));
    EXPECT_FALSE(Has(html, "<Lab>"));
    EXPECT_FALSE(Has(html, "<1>"));
    // Only the raw forms are ruled out for these fields. Escaped text is checked only for the
    // name.
    EXPECT_FALSE(Has(html, "SHA&2"));
    EXPECT_FALSE(Has(html, "NSSF\"3"));
  }
}

TEST(SaveStatutoryReportTest, WritesTheWholePageWithCrLfIntoANewFolder) {
  ReceiptStore store;
  THrSettings s = testing::GoldenSettings();
  // The footer mixes a bare LF with a CRLF, and both must come out as CRLF in the saved page.
  s.payslip_footer = "Line one\nLine two\r\nLine three";
  std::string error;
  ASSERT_TRUE(store.db().SaveSettings(s, error)) << error;
  const std::string path = store.dir() / "exports/nested/1_master_payroll_muster.html";
  // A longer old file sits at the path. If the save did not truncate it, the old file's tail would
  // remain and the ending check below would fail.
  testing::WriteFile(path, "an older export that is much longer than nothing at all");

  ASSERT_TRUE(TReceiptFormatter::SaveStatutoryReport(store.db(), "muster", path, "", 0));
  std::string page = testing::ReadFile(path);
  std::string report = TReceiptFormatter::BuildStatutoryReport(store.db(), "muster", "", 0);
  const std::string head =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>HR &amp; Payroll "
      "Statutory Report</title></head><body style=\"background:#f1f5f9;padding:24px\">";
  // rfind with position 0 tests that the page starts with head.
  EXPECT_EQ(page.rfind(head, 0), 0u);
  EXPECT_TRUE(Has(page, "Line one\r\nLine two\r\nLine three"));
  // "</body></html>" is 14 characters, and CRLF makes 16.
  EXPECT_EQ(page.substr(page.size() - 16), "</body></html>\r\n");
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      // The guard keeps page[i - 1] from reading before the start when the page opens with a line
      // feed.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(page[i - 1], '\r') << "bare line feed at " << i;
    }
  }
  // Only the target file may remain in the new folder, so no side file is left behind by the save.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(store.dir() / "exports/nested"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"1_master_payroll_muster.html"});
}

TEST(SaveStatutoryReportTest, UnwritablePathRaisesAndWritesNothing) {
  ReceiptStore store;
  // A plain file where a folder is needed makes the path below impossible to create, and the save
  // must throw without touching that file.
  const std::string blocker = store.dir() / "not_a_folder";
  testing::WriteFile(blocker, "x");
  EXPECT_THROW(
      TReceiptFormatter::SaveStatutoryReport(store.db(), "muster", blocker + "/r.html", "", 0),
      std::runtime_error);
  EXPECT_EQ(testing::ReadFile(blocker), "x");
}

}  // namespace
}  // namespace hrp
