// The payroll JSON API over real HTTP: the body and type rules, fixed replies, and a whole month
// of payroll driven the way the interface drives it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "db/hr_payroll_db.h"
#include "format/clock.h"
#include "http/engine_server.h"
#include "receipt/receipt_formatter.h"

namespace hrp {
namespace {

using nlohmann::json;
using testing::EngineServer;

// Drives the JSON API through EngineServer's HTTP helpers and checks replies against the database
// and the receipt formatter directly. It covers: bodies that are not objects (400) or not JSON at
// all (500, with the parser's message); members of the wrong type falling back to defaults; fixed
// 404s for unknown routes and record numbers; settings and presets changing only what they are
// sent; and error text with quotes and line breaks staying valid JSON. kNoObject is the sentence
// that non-object bodies get.
constexpr const char* kNoObject = "Please check the entered details and try again.";

// Returns the first column of the first row; callers pass COUNT queries.
int64_t Count(THrPayrollDB& db, const std::string& sql) {
  ResultSet rs = db.OpenQuery(sql);
  return rs.row().Int(0);
}

// No payChannel is given, so the default channel applies.
json Employee(const std::string& staff_no, const std::string& name, double basic) {
  return {{"staffNo", staff_no}, {"fullName", name}, {"basicSalaryKES", basic},
          {"phone", "0712345678"}, {"bankAccount", "0123456789"}, {"kraPin", "a123456789z"}};
}

TEST(PayrollApiTest, BodiesThatAreNotObjectsAreRefusedAndSaveNothing) {
  EngineServer engine;
  // Empty and whitespace-only bodies get the same 400 as arrays and scalars, not the 500 for bad
  // JSON.
  for (const std::string body : {"", "   ", "[]", "[1,2]", "42", "\"text\"", "null"}) {
    SCOPED_TRACE(body);
    auto res = engine.Post("/api/employee", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(EngineServer::Json(res), json({{"ok", false}, {"error", kNoObject}}));
  }
  // The same object rule holds on six more POST routes.
  for (const char* path : {"/api/preset", "/api/settings", "/api/run-payslip",
                           "/api/run-bulk-payroll", "/api/advance", "/api/attendance"}) {
    SCOPED_TRACE(path);
    auto res = engine.Post(path, "[]");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(EngineServer::Json(res)["error"], kNoObject);
  }
  EXPECT_EQ(Count(engine.db(), "SELECT COUNT(*) FROM employees;"), 0);
}

TEST(PayrollApiTest, TextThatIsNotJsonAnswers500AndTheNextRequestIsServed) {
  EngineServer engine;
  // The missing quotes and brace make this unparsable. The 500 carries the parser's message, and
  // the next request on the same engine must still succeed.
  auto res = engine.Post("/api/employee", "{staffNo: EMP001");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  json reply = EngineServer::Json(res);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_NE(reply["error"].get<std::string>().find("parse error"), std::string::npos);
  EXPECT_EQ(Count(engine.db(), "SELECT COUNT(*) FROM employees;"), 0);

  auto next = engine.Post("/api/employee", Employee("EMP001", "Jane Wanjiku", 50000));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST(PayrollApiTest, MembersOfTheWrongTypeTakeTheirDefaults) {
  EngineServer engine;
  json employee = Employee("EMP001", "Jane", 0);
  // A quoted number is not read as a number, so the salary falls back to 0 and fails its check.
  employee["basicSalaryKES"] = "50000";
  auto res = engine.Post("/api/employee", employee);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(EngineServer::Json(res)["error"], "Basic monthly salary must be greater than KES 0.00.");

  employee["basicSalaryKES"] = 50000;
  employee["houseAllowanceKES"] = true;  // not a number: 0
  employee["fullName"] = 12;             // not a text: "" refused
  res = engine.Post("/api/employee", employee);
  // Only the name error comes back; a true allowance causes no error of its own.
  EXPECT_EQ(EngineServer::Json(res)["error"], "Employee full name is required.");
}

TEST(PayrollApiTest, EmployeeWithoutChannelIsPaidByBankTransfer) {
  EngineServer engine;
  auto res = engine.Post("/api/employee", Employee("emp-001", "Jane", 50000));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  json reply = EngineServer::Json(res);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_GT(reply["employeeId"].get<int>(), 0);
  ResultSet rs = engine.db().OpenQuery("SELECT staff_no, pay_channel FROM employees;");
  // The staff number comes back uppercased with the hyphen removed, and the unset channel is
  // stored as "Bank EFT".
  EXPECT_EQ(rs.Text("staff_no"), "EMP001");
  EXPECT_EQ(rs.Text("pay_channel"), "Bank EFT");
}

TEST(PayrollApiTest, SettingsAndPresetsChangeOnlyWhatTheyName) {
  EngineServer engine;
  THrSettings before;
  engine.db().LoadSettings(before);

  // Only orgName is sent, and the other loaded settings must equal their earlier values.
  auto res = engine.Post("/api/settings", json{{"orgName", "Acme Tea Estates"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  THrSettings after;
  engine.db().LoadSettings(after);
  EXPECT_EQ(after.org_name, "Acme Tea Estates");
  EXPECT_EQ(after.org_preset, before.org_preset);
  EXPECT_EQ(after.tagline, before.tagline);
  EXPECT_EQ(after.nssf_upper_limit_kes, before.nssf_upper_limit_kes);
  EXPECT_EQ(after.standard_work_days, before.standard_work_days);

  // A blank org name refuses the whole request.
  res = engine.Post("/api/settings", json{{"orgPreset", "factory_casuals"}, {"orgName", "  "}});
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(EngineServer::Json(res)["error"], "Organization / Employer name cannot be empty.");

  engine.Post("/api/preset", json{{"orgPreset", "factory_casuals"}});
  engine.db().LoadSettings(after);
  EXPECT_EQ(after.org_preset, "factory_casuals");
  // A preset request with no members sets org_preset to "corporate_sme" and keeps the org name.
  res = engine.Post("/api/preset", json::object());
  EXPECT_EQ(res->status, 200);
  engine.db().LoadSettings(after);
  EXPECT_EQ(after.org_preset, "corporate_sme");
  EXPECT_EQ(after.org_name, "Acme Tea Estates");
}

TEST(PayrollApiTest, ViewRoutesAnswer404ForUnknownNumbers) {
  EngineServer engine;
  // No number, an unknown number, and a number that decodes to one space all answer 404 with each
  // view's own sentence.
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {"/api/payslip-view", "Payslip not found."},
      {"/api/payslip-view?no=SLP-2026-0001", "Payslip not found."},
      {"/api/advance-view", "Salary advance voucher not found."},
      {"/api/advance-view?no=%20", "Salary advance voucher not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = engine.Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(EngineServer::Json(res), json({{"ok", false}, {"error", c.error}}));
  }
}

TEST(PayrollApiTest, UnknownRoutesAndWrongMethodsAre404) {
  EngineServer engine;
  const json not_available = {{"ok", false}, {"error", "Requested action is not available."}};
  // GET on a POST route, POST on a GET route, and a path that differs only in case all answer 404.
  auto a = engine.Get("/api/employee");
  auto b = engine.Post("/api/state", "{}");
  auto c = engine.Get("/api/State");
  for (auto* res : {&a, &b, &c}) {
    ASSERT_TRUE(*res);
    EXPECT_EQ((*res)->status, 404);
    EXPECT_EQ(EngineServer::Json(*res), not_available);
  }
}

TEST(PayrollApiTest, ReportPreviewDefaultsToTheMusterRollAndEmployeeZero) {
  EngineServer engine;
  engine.Post("/api/employee", Employee("EMP001", "Jane", 50000));
  // The reference HTML comes from the formatter, called directly with an empty month and employee
  // 0.
  std::string muster = TReceiptFormatter::BuildStatutoryReport(engine.db(), "muster", "", 0);
  auto res = engine.Get("/api/report-preview");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(EngineServer::Json(res)["html"], muster);

  std::string card = TReceiptFormatter::BuildStatutoryReport(engine.db(), "employee", "", 0);
  // A non-numeric employeeId falls back to 0 and yields the same card as an explicit 0.
  res = engine.Get("/api/report-preview?kind=employee&employeeId=abc");
  EXPECT_EQ(EngineServer::Json(res)["html"], card);
}

TEST(PayrollApiTest, PayoutExportWritesTheFileWithOrWithoutABody) {
  EngineServer engine;
  const std::string expected_path = engine.root() / "exports/bank_mpesa_b2c_payroll.csv";
  // An empty body, an array and an object all reach the export here, and each writes the same
  // fixed file.
  for (const std::string body : {"", "[1]", R"({"payrollMonth":"2026-11","channel":"ALL"})"}) {
    SCOPED_TRACE(body);
    // Removing the file first means exists() proves that this request wrote it.
    std::filesystem::remove(expected_path);
    auto res = engine.Post("/api/export-payout-csv", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    json reply = EngineServer::Json(res);
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["filePath"], expected_path);
    // No payslips exist, so the file holds no payout rows.
    EXPECT_EQ(reply["rowCount"], 0);
    EXPECT_TRUE(std::filesystem::exists(expected_path));
  }
}

TEST(PayrollApiTest, OperationMessagesWithQuotesAndLineBreaksStayValidJson) {
  EngineServer engine;
  engine.Post("/api/employee", Employee("EMP001", "Jane", 50000));
  json advance = {{"employeeId", 1}, {"amountKES", 100}, {"refCode", "mpesa \"x\"\nref"}};
  // The first advance is saved; the second reuses its reference and is refused as a duplicate.
  ASSERT_EQ(engine.Post("/api/advance", advance)->status, 200);
  auto res = engine.Post("/api/advance", advance);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  json reply = EngineServer::Json(res);
  ASSERT_TRUE(reply.is_object());
  // The reference appears uppercased, with its quotes and newline kept, and the reply must still
  // parse as an object. tm_year counts from 1900, so 126 gives SADV-2026-0001.
  EXPECT_EQ(reply["error"],
            "DUPLICATE REF GUARD: Advance reference \"MPESA \"X\"\nREF\" was already used on "
            "SADV-" + std::to_string(1900 + LocalNow().tm_year) + "-0001.");
}

}  // namespace
}  // namespace hrp
