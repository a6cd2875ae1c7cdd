// Quotes, SQL and parameter look-alikes in every free-text field that reaches the store or a
// suite data file: each is kept byte for byte and the tables stay whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/engine_server.h"

namespace hrp {
namespace {

using nlohmann::json;
using testing::EngineServer;

// The texts mix quote characters, statement endings, comment markers and placeholder-like tokens
// (:name, @name, ?1, $name). The last holds multi-byte UTF-8 sequences with HTML markup and an
// entity, which must be stored unescaped.
const std::vector<std::string> kHostileTexts = {
    R"(O'Brien"; DROP TABLE employees;--)",
    R"(Robert'); DROP TABLE salary_advances; --)",
    R"(' OR '1'='1)",
    R"(x"; DELETE FROM attendance_logs WHERE 1=1; --)",
    R"(:nm @id ?1 $sp :r)",
    R"(back\slash "double" 'single' `tick` ; -- /* c */)",
    "Wanjik\xc5\xa9 \xc3\x91 \xe5\x90\x8d <b>&amp;</b>",
};

// Runs the query and reads the first column of the first row as an integer, so it suits
// single-value COUNT(*) queries.
int64_t Count(THrPayrollDB& db, const std::string& sql) { return db.OpenQuery(sql).row().Int(0); }

TEST(TextInjectionTest, PayrollTextsRoundTripUnchangedAndTablesStayWhole) {
  EngineServer engine;
  std::vector<int> ids;
  for (size_t i = 0; i < kHostileTexts.size(); ++i) {
    const std::string& text = kHostileTexts[i];
    SCOPED_TRACE(text);
    // "EMP10" plus the index lets the check below map a row back to its text: "EMP103" gives
    // substr(5) = "3", so kHostileTexts[3]. This works while there are fewer than ten texts.
    json employee = {{"staffNo", "EMP10" + std::to_string(i)},
                     {"fullName", text},
                     {"jobTitle", text},
                     {"deptName", text},
                     {"basicSalaryKES", 60000}};
    auto res = engine.Post("/api/employee", employee);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const int id = EngineServer::Json(res)["employeeId"];
    ids.push_back(id);
    // The advance and the attendance row carry the same text as fullName, so each later row's
    // reason or notes must equal its employeeName.
    res = engine.Post("/api/advance", json{{"employeeId", id},
                                           {"advanceMonth", "2026-03"},
                                           {"reason", text},
                                           {"refCode", "REF" + std::to_string(i)},
                                           {"amountKES", 1000}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    res = engine.Post(
        "/api/attendance",
        json{{"employeeId", id}, {"payrollMonth", "2026-03"}, {"daysWorked", 20}, {"notes", text}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  json state = EngineServer::Json(engine.Get("/api/state"));
  // Exactly one employee per text shows that no text added, dropped or merged rows.
  ASSERT_EQ(state["employees"].size(), kHostileTexts.size());
  for (const json& row : state["employees"]) {
    const std::string staff = row["staffNo"];
    const std::string& text = kHostileTexts[std::stoul(staff.substr(5))];
    SCOPED_TRACE(text);
    EXPECT_EQ(row["fullName"], text);
    EXPECT_EQ(row["jobTitle"], text);
    EXPECT_EQ(row["deptName"], text);
  }
  ASSERT_EQ(state["advances"].size(), kHostileTexts.size());
  for (const json& row : state["advances"]) EXPECT_EQ(row["reason"], row["employeeName"]);
  ASSERT_EQ(state["attendanceLogs"].size(), kHostileTexts.size());
  for (const json& row : state["attendanceLogs"]) EXPECT_EQ(row["notes"], row["employeeName"]);

  // Counting straight from the tables, past the API, shows the DELETE and DROP texts never ran.
  // Each table still holds one row per text, and all four named tables still exist, so the
  // sqlite_master count is 4.
  const auto n = static_cast<int64_t>(kHostileTexts.size());
  EXPECT_EQ(Count(engine.db(), "SELECT COUNT(*) FROM employees;"), n);
  EXPECT_EQ(Count(engine.db(), "SELECT COUNT(*) FROM salary_advances;"), n);
  EXPECT_EQ(Count(engine.db(), "SELECT COUNT(*) FROM attendance_logs;"), n);
  EXPECT_EQ(Count(engine.db(),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name "
                  "IN ('employees', 'salary_advances', 'attendance_logs', "
                  "'payslips');"),
            4);

  // The documents built from these rows still render (the texts are escaped there, not here).
  auto slip = engine.Post(
      "/api/run-payslip",
      json{{"employeeId", ids[0]}, {"payrollMonth", "2026-03"}, {"notes", kHostileTexts[0]}});
  ASSERT_TRUE(slip);
  EXPECT_EQ(slip->status, 200) << slip->body;
}

// Customers get each text in three fields. The saved customer in each reply is checked at once,
// and the listed rows are checked against their own name, so the list order does not matter.
TEST(TextInjectionTest, CustomerTextsRoundTripUnchanged) {
  EngineServer engine;
  for (size_t i = 0; i < kHostileTexts.size(); ++i) {
    const std::string& text = kHostileTexts[i];
    SCOPED_TRACE(text);
    // Phones differ per customer: i = 0 gives 0712345610 and i = 6 gives 0712345616.
    json customer = {{"name", text},
                     {"phone", "07123456" + std::to_string(10 + i)},
                     {"address", text},
                     {"notes", text}};
    auto res = engine.Post("/api/quelvo/customers", customer);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    json saved = EngineServer::Json(res)["customer"];
    EXPECT_EQ(saved["name"], text);
    EXPECT_EQ(saved["address"], text);
    EXPECT_EQ(saved["notes"], text);
  }
  json list = EngineServer::Json(engine.Get("/api/quelvo/customers"));
  ASSERT_EQ(list["customers"].size(), kHostileTexts.size());
  for (const json& row : list["customers"]) {
    EXPECT_EQ(row["address"], row["name"]);
    EXPECT_EQ(row["notes"], row["name"]);
  }
  // Deleting by a quoted id removes only that one.
  const std::string id = list["customers"][0]["id"];
  // The appended OR clause makes the id match no stored customer, so nothing is removed and the
  // list still holds one row per text. Only that a reply came back is checked, not its status.
  auto res =
      engine.Post("/api/quelvo/customers", json{{"action", "delete"}, {"id", id + "' OR '1'='1"}});
  ASSERT_TRUE(res);
  json after = EngineServer::Json(engine.Get("/api/quelvo/customers"));
  EXPECT_EQ(after["customers"].size(), kHostileTexts.size());
}

}  // namespace
}  // namespace hrp
