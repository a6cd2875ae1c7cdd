// Hostile request bodies: nesting deep enough to exhaust the reader, numbers beyond a double,
// negative zero and text that is not UTF-8, through the body rules and the real dispatch.
#include "api/request_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/hr_payroll_api_thread.h"
#include "db/hr_payroll_db.h"
#include "suite/core/suite_request.h"
#include "test_support.h"

namespace hrp {
namespace {

// Nested(3) gives "[[[1]]]": depth opening brackets, the inner text, then depth closing brackets.
std::string Nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), '[') + inner +
         std::string(static_cast<size_t>(depth), ']');
}

// The depth count treats '[' and '{' alike and ignores brackets inside strings, including after an
// escaped quote. Unmatched closing brackets never make text too deep.
TEST(JsonNestingTest, CountsBracketsOutsideStringsOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool within;
  };
  const Case cases[] = {
      {"flat object", R"({"a":1,"b":[1,2]})", true},
      {"exactly the limit", Nested(kMaxJsonDepth), true},
      {"one level more", Nested(kMaxJsonDepth + 1), false},
      {"objects count too", std::string(129, '{'), false},
      {"brackets inside a string", "{\"a\":\"" + std::string(1000, '[') + "\"}", true},
      {"escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"closing brackets alone", std::string(1000, ']'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonNestingWithin(c.text), c.within);
  }
}

TEST(JsonBodyTest, RefusesDeepNestingBeforeBuildingATree) {
  // The same depth error is expected for every depth, from one over the limit to five million.
  // This shows the refusal comes from a scan before any tree is built.
  for (int depth : {kMaxJsonDepth + 1, 100000, 5000000}) {
    SCOPED_TRACE(depth);
    try {
      JsonBody::Parse("{\"a\":" + Nested(depth) + "}");
      ADD_FAILURE() << "accepted";
    } catch (const nlohmann::json::parse_error& error) {
      // The message names byte 1 whatever the depth, and gives 128 as the limit.
      EXPECT_STREQ(error.what(),
                   "[json.exception.parse_error.101] parse error at byte 1: nesting deeper "
                   "than 128 levels");
    }
  }
  // The wrapping object adds one level, so limit minus one brackets inside it reaches exactly the
  // limit and is accepted.
  EXPECT_TRUE(JsonBody::Parse("{\"a\":" + Nested(kMaxJsonDepth - 1) + "}").has_object());
}

TEST(JsonBodyTest, NumbersBeyondADoubleAndNegativeZero) {
  // 1e400 is refused by the reader itself (it never becomes an infinity in a record).
  EXPECT_THROW(JsonBody::Parse(R"({"amountKES":1e400})"), nlohmann::json::exception);
  EXPECT_THROW(JsonBody::Parse(R"({"amountKES":NaN})"), nlohmann::json::exception);
  EXPECT_THROW(JsonBody::Parse(R"({"amountKES":-Infinity})"), nlohmann::json::exception);

  // Both negative zeros must come back as positive 0.0. A subnormal stays above zero, and 1e308 is
  // kept exactly.
  JsonBody body = JsonBody::Parse(R"({"zero":-0,"zeroFloat":-0.0,"tiny":1e-320,"big":1e308})");
  for (const char* name : {"zero", "zeroFloat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(body.Number(name, 7), 0.0);
    EXPECT_FALSE(std::signbit(body.Number(name, 7)));
  }
  EXPECT_EQ(body.Integer("zeroFloat", 7), 0);
  EXPECT_GT(body.Number("tiny", 7), 0.0);
  EXPECT_EQ(body.Number("big", 7), 1e308);
}

TEST(JsonBodyTest, TextThatIsNotUtf8IsNotJson) {
  // A lone Latin-1 byte inside a string must make the reader throw a parse_error.
  EXPECT_THROW(JsonBody::Parse("{\"orgName\":\"Caf\xE9\"}"), nlohmann::json::parse_error);
}

TEST(SuiteBodyRuleTest, DeepNestingReadsAsAnEmptyObject) {
  // The suite body rule swallows the depth error and yields an empty object, while normal bodies
  // still read.
  EXPECT_EQ(BodyObject("{\"name\":" + Nested(100000) + "}"), Json::object());
  EXPECT_EQ(BodyObject(Nested(kMaxJsonDepth + 1)), Json::object());
  EXPECT_EQ(TextMember(BodyObject(R"({"name":"Amina"})"), "name"), "Amina");
}

// The same bodies through the engine's dispatch, as a connection thread hands them over.
class HostileBodyDispatchTest : public ::testing::Test {
 protected:
  // The config folder is moved into the temporary folder, and the API base points at a local
  // address so no real vendor is reached.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("QUELVO_API_BASE", "http://127.0.0.1:9", 1);
    db_ = std::make_unique<THrPayrollDB>(dir_ / "data/hr_payroll.sqlite3");
    server_ = std::make_unique<THrPayrollApiThread>(*db_, dir_.root(), testing::FreePort());
  }
  void TearDown() override {
    // The server is reset before the database it was built on.
    server_.reset();
    db_.reset();
    unsetenv("QUELVO_API_BASE");
    unsetenv("XDG_CONFIG_HOME");
  }

  ApiReply Post(const std::string& path, const std::string& body) {
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.body = body;
    ApiReply reply;
    server_->DispatchRequest(request, reply);
    return reply;
  }

  int EmployeeCount() {
    ResultSet rows = db_->OpenQuery("SELECT COUNT(*) AS n FROM employees");
    return static_cast<int>(rows.Int("n"));
  }

  testing::TempDir dir_;
  std::unique_ptr<THrPayrollDB> db_;
  std::unique_ptr<THrPayrollApiThread> server_;
};

TEST_F(HostileBodyDispatchTest, PayrollRouteRefusesWhatTheReaderCannotTake) {
  const std::string employee =
      R"("staffNo":"E1","fullName":"Amina Otieno","kraPin":"A123456789Z",)";
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"deep nesting", "{" + employee + "\"x\":" + Nested(200000) + "}",
       "[json.exception.parse_error.101] parse error at byte 1: nesting deeper than 128 levels"},
      {"number beyond a double", "{" + employee + "\"basicSalaryKES\":1e400}",
       "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each hostile body must give 500 with the reader's own message and store no employee.
    ApiReply reply = Post("/api/employee", c.body);
    EXPECT_EQ(reply.status, 500);
    nlohmann::json json = nlohmann::json::parse(reply.body);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["error"], c.error);
    EXPECT_EQ(EmployeeCount(), 0);
  }
}

// The deep member empties the whole body, so the name is lost too and the route answers 422.
TEST_F(HostileBodyDispatchTest, SuiteRouteTakesDeepNestingAsAnEmptyBody) {
  ApiReply reply =
      Post("/api/quelvo/customers", "{\"name\":\"Amina\",\"x\":" + Nested(200000) + "}");
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, R"({"ok":false,"error":"Enter customer name."})");
}

}  // namespace
}  // namespace hrp
