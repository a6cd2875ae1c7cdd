// Team sync on a real engine: replayed actions change the payroll data the state then shows,
// and an action the engine refuses is not counted as merged.
#include <gtest/gtest.h>

#include "http/engine_server.h"
#include "suite/core/data_files.h"

namespace hrp {
namespace {

TEST(TeamSyncEngineTest, ImportedActionsChangeTheLocalData) {
  testing::EngineServer engine;
  Json employee =
      Json{{"staffNo", "EMP777"},   {"fullName", "Wairimu Njeri"}, {"basicSalaryKES", 60000},
           {"phone", "0712345678"}, {"bankAccount", "0123456789"}, {"kraPin", "A123456789Z"}};
  Json actions = Json::array({
      Json{{"path", "/api/employee"}, {"body", employee}},
      Json{{"path", "/api/employee"}, {"body", Json{{"fullName", 12}}}},  // refused: 400
      Json{{"path", "/api/quelvo/customers"}, {"body", Json{{"name", "Walk-in"}}}},
  });
  auto res = engine.Post("/api/quelvo/sync/import", Json{{"actions", actions}}.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json reply = Json::parse(res->body);
  EXPECT_EQ(reply["appliedCount"], 2);
  ASSERT_TRUE(reply["state"].is_object());
  const Json& employees = reply["state"]["employees"];
  ASSERT_EQ(employees.size(), 1u) << reply["state"].dump();
  EXPECT_EQ(employees[0]["staffNo"], "EMP777");

  auto customers = engine.Get("/api/quelvo/customers");
  ASSERT_TRUE(customers);
  EXPECT_EQ(Json::parse(customers->body)["customers"][0]["name"], "Walk-in");

  auto exported = engine.Get("/api/quelvo/sync/export");
  ASSERT_TRUE(exported);
  EXPECT_EQ(Json::parse(exported->body)["state"]["employees"], employees);
}

}  // namespace
}  // namespace hrp
