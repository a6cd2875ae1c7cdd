// One whole payroll month through the API, checked against what was created: settings,
// employees, an advance, attendance, a single payslip and a bulk run, the views, every report,
// the payout preview and both exports, and the state snapshot.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "http/engine_server.h"

namespace hrp {
namespace {

using nlohmann::json;
using testing::EngineServer;

// Runs one payroll month end to end through the API on a single engine, checking each reply
// against what earlier steps created. Employee and EmployeeId add staff paid by the mobile channel
// and return the ids that later steps name. Order matters: the bulk run skips anyone already paid
// by the single payslip, and the final snapshot counts everything done before it. A second test
// fills the snapshot lists past their caps and plants an orphan advance through sqlite3 to check
// that the lists are trimmed and inner-joined.
json Employee(const std::string& staff_no, const std::string& name, double basic) {
  return {{"staffNo", staff_no}, {"fullName", name}, {"basicSalaryKES", basic},
          {"payChannel", "M-Pesa B2C"}, {"phone", "0712345678"}};
}

int EmployeeId(EngineServer& engine, const json& employee) {
  // EXPECT lets the test go on; if the save failed, reading the absent id as an int throws.
  auto res = engine.Post("/api/employee", employee);
  EXPECT_TRUE(res && res->status == 200);
  return EngineServer::Json(res)["employeeId"].get<int>();
}

TEST(PayrollMonthTest, AWholeMonthThroughTheApi) {
  EngineServer engine;
  // Setting the name first lets the final snapshot check it.
  ASSERT_EQ(engine.Post("/api/settings", json{{"orgName", "Acme Tea Estates"}})->status, 200);

  // An empty register: the gauge starts at 20.
  json state = EngineServer::Json(engine.Get("/api/state"));
  EXPECT_EQ(state["progress"]["healthPct"], 20);
  EXPECT_EQ(state["progress"]["statusLabel"], "Ready for Staff");

  int jane = EmployeeId(engine, Employee("EMP001", "Jane Wanjiku", 50000));
  int otieno = EmployeeId(engine, Employee("EMP002", "Otieno Odhiambo", 44000));
  int amina = EmployeeId(engine, Employee("EMP010", "Amina Hassan", 30000));

  state = EngineServer::Json(engine.Get("/api/state"));
  // The gauge moves from 20 to 50 once employees exist.
  EXPECT_EQ(state["progress"]["healthPct"], 50);
  EXPECT_EQ(state["progress"]["statusLabel"], "Ready for Payroll");

  // Advance and attendance for Otieno; the bulk run recovers and deducts them.
  auto advance = engine.Post("/api/advance", json{{"employeeId", otieno},
                                                  {"advanceMonth", "2026-11"},
                                                  {"amountKES", 5000},
                                                  {"refCode", "mpesa-qk1"}});
  ASSERT_EQ(advance->status, 200);
  json voucher = EngineServer::Json(advance);
  EXPECT_EQ(voucher["ok"], true);
  // The voucher number is kept so the view can be compared with this reply.
  std::string voucher_no = voucher["voucherNo"];
  EXPECT_FALSE(voucher["voucherHTML"].get<std::string>().empty());

  auto attendance = engine.Post("/api/attendance", json{{"employeeId", otieno},
                                                        {"payrollMonth", "2026-11"},
                                                        {"daysWorked", 20.5},
                                                        {"unpaidAbsentDays", 1.5}});
  ASSERT_EQ(attendance->status, 200);
  EXPECT_EQ(EngineServer::Json(attendance)["unpaidDeductionKES"], 3000.0);

  // Jane's single payslip: the 50,000 worked example.
  auto single = engine.Post("/api/run-payslip", json{{"employeeId", jane},
                                                     {"payrollMonth", "2026-11"},
                                                     {"paymentChannel", "Bank EFT"}});
  ASSERT_EQ(single->status, 200);
  json payslip = EngineServer::Json(single);
  // The payslip number is kept for the view and for finding this payslip in the snapshot.
  std::string payslip_no = payslip["payslipNo"];
  EXPECT_NE(payslip["payslipHTML"].get<std::string>().find("Jane Wanjiku"), std::string::npos);
  // The thermal text uses CRLF line endings.
  EXPECT_NE(payslip["thermal80mm"].get<std::string>().find("\r\n"), std::string::npos);

  // The rest by bulk run; Jane is skipped.
  auto bulk = engine.Post("/api/run-bulk-payroll", json{{"payrollMonth", "2026-11"}});
  ASSERT_EQ(bulk->status, 200);
  json run = EngineServer::Json(bulk);
  EXPECT_EQ(run["processedCount"], 2);
  // The employee paid by the single payslip already has a payslip for this month, so only the
  // other two are processed.
  EXPECT_EQ(run["skippedCount"], 1);

  // Views give back exactly what the runs returned.
  auto view = engine.Get("/api/payslip-view?no=" + payslip_no);
  // Each view must equal the whole reply from its run, HTML included.
  EXPECT_EQ(EngineServer::Json(view), payslip);
  auto voucher_view = engine.Get("/api/advance-view?no=" + voucher_no);
  EXPECT_EQ(EngineServer::Json(voucher_view), voucher);

  // Every report kind must render non-empty HTML for this month and this employee id.
  for (const char* kind : {"muster", "kra_p10", "sha_nssf", "employee", "p9a"}) {
    SCOPED_TRACE(kind);
    auto report = engine.Get(std::string("/api/report-preview?month=2026-11&kind=") + kind +
                             "&employeeId=" + std::to_string(amina));
    ASSERT_EQ(report->status, 200);
    EXPECT_FALSE(EngineServer::Json(report)["html"].get<std::string>().empty());
  }

  // The lowercase channel with an encoded space still matches the stored channel.
  auto preview = engine.Get("/api/payout-csv-preview?month=2026-11&channel=m-pesa%20b2c");
  json csv = EngineServer::Json(preview);
  EXPECT_EQ(csv["rowCount"], 2);  // Jane was paid by bank transfer

  auto exported = engine.Post("/api/export-reports", json{{"payrollMonth", "2026-11"}});
  ASSERT_EQ(exported->status, 200);
  std::string dir = EngineServer::Json(exported)["exportDir"];
  // The directory ends in a slash, so dir + file forms each path below.
  EXPECT_EQ(dir, engine.root() / "exports/");
  for (const char* file :
       {"1_master_payroll_muster.html", "2_kra_p10_housing_return.html",
        "3_sha_nssf_byproduct.html", "4_employee_p9a_summary.html",
        "5_annual_p9a_tax_deduction_card.html", "6_bank_mpesa_b2c_payroll.csv"}) {
    SCOPED_TRACE(file);
    EXPECT_GT(std::filesystem::file_size(dir + file), 0u);
  }
  auto payout = engine.Post("/api/export-payout-csv", json{{"payrollMonth", "2026-11"}});
  // With no channel given, all three payslips are exported, the bank-paid one included.
  EXPECT_EQ(EngineServer::Json(payout)["rowCount"], 3);

  // The snapshot reflects everything above.
  state = EngineServer::Json(engine.Get("/api/state"));
  const json& kpis = state["kpis"];
  EXPECT_EQ(kpis["activeEmployeeCount"], 3);
  EXPECT_EQ(kpis["payslipCount"], 3);
  EXPECT_EQ(kpis["advanceCount"], 1);
  EXPECT_EQ(kpis["attendanceLogCount"], 1);
  EXPECT_EQ(kpis["totalAdvancesIssuedKES"], 5000.0);
  // The bulk run recovered the whole advance, leaving nothing open.
  EXPECT_EQ(kpis["totalAdvancesRecoveredKES"], 5000.0);
  EXPECT_EQ(kpis["totalOpenAdvancesKES"], 0.0);
  EXPECT_EQ(state["progress"]["healthPct"], 100);
  EXPECT_EQ(state["progress"]["statusLabel"], "Statutory Compliant");
  // At 100 percent, every milestone reports unlocked.
  for (const json& m : state["progress"]["milestones"]) EXPECT_EQ(m["unlocked"], true);
  ASSERT_EQ(state["employees"].size(), 3u);
  // The first and last entries are the first and last employees created.
  EXPECT_EQ(state["employees"][0]["staffNo"], "EMP001");
  EXPECT_EQ(state["employees"][2]["staffNo"], "EMP010");
  ASSERT_EQ(state["payslips"].size(), 3u);
  EXPECT_EQ(state["payslips"][2]["payslipNo"], payslip_no);  // newest first
  EXPECT_EQ(state["payslips"][2]["netPayKES"], 39029.15);
  // The reference is stored uppercased.
  EXPECT_EQ(state["advances"][0]["refCode"], "MPESA-QK1");
  EXPECT_EQ(state["attendanceLogs"][0]["unpaidAbsentDays"], 1.5);
  EXPECT_EQ(state["processedMonths"], json::array({"2026-11"}));
  EXPECT_EQ(state["settings"]["orgName"], "Acme Tea Estates");
  // Unlike action replies, the snapshot has no ok member.
  EXPECT_FALSE(state.contains("ok"));
}

TEST(PayrollMonthTest, SnapshotListsAreCappedAndInnerJoined) {
  EngineServer engine;
  int a = EmployeeId(engine, Employee("EMP001", "A", 200000));
  EmployeeId(engine, Employee("EMP002", "B", 200000));
  EmployeeId(engine, Employee("EMP003", "C", 200000));
  // 27 months for three employees: 81 payslips.
  for (int m = 1; m <= 27; ++m) {
    char month[8];
    // m runs from 1 to 27: m = 13 gives 2025-01, and m = 27 gives 2026-03. The 8-byte buffer fits
    // "YYYY-MM" plus its NUL.
    std::snprintf(month, sizeof month, "%04d-%02d", 2024 + (m - 1) / 12, (m - 1) % 12 + 1);
    ASSERT_EQ(engine.Post("/api/run-bulk-payroll", json{{"payrollMonth", month}})->status, 200);
  }
  // 51 advances and 51 attendance logs, one more than the 50-entry lists asserted below.
  for (int i = 0; i < 51; ++i) {
    ASSERT_EQ(engine.Post("/api/advance", json{{"employeeId", a}, {"amountKES", 10}})->status, 200);
    ASSERT_EQ(engine.Post("/api/attendance", json{{"employeeId", a}, {"daysWorked", 1}})->status,
              200);
  }
  // Rows whose employee is gone (written with foreign keys off) never appear.
  sqlite3* raw = nullptr;
  sqlite3_open((engine.root() / "data/hr_payroll.sqlite3").c_str(), &raw);
  // With foreign keys off, the insert can point at employee 999, which does not exist.
  sqlite3_exec(raw,
               "PRAGMA foreign_keys=OFF; INSERT INTO salary_advances (voucher_no, employee_id, "
               "advance_month, reason, ref_code, amount_kes, gross_salary_kes, "
               "open_advances_after_kes, created_at) VALUES ('SADV-ORPHAN', 999, '2026-11', 'x', "
               "'x', 1, 1, 1, '2026-11-01 00:00:00');",
               nullptr, nullptr, nullptr);
  sqlite3_close(raw);

  json state = EngineServer::Json(engine.Get("/api/state"));
  // The count covers all 81 payslips, while the list stops at 80.
  EXPECT_EQ(state["kpis"]["payslipCount"], 81);
  EXPECT_EQ(state["payslips"].size(), 80u);
  EXPECT_EQ(state["advances"].size(), 50u);
  EXPECT_EQ(state["attendanceLogs"].size(), 50u);
  // The 27 months all fit, and the newest comes first.
  EXPECT_EQ(state["processedMonths"].size(), 27u);
  EXPECT_EQ(state["processedMonths"][0], "2026-03");
  for (const json& advance : state["advances"]) EXPECT_NE(advance["voucherNo"], "SADV-ORPHAN");
  // Newest first: the last bulk month leads, and the very first payslip fell off the list.
  EXPECT_EQ(state["payslips"][0]["payrollMonth"], "2026-03");
  // Three payslips share 2024-01; the list keeps two of them.
  EXPECT_EQ(state["payslips"][79]["payrollMonth"], "2024-01");
}

}  // namespace
}  // namespace hrp
