// Team sync on a real engine: replayed actions change the payroll data the state then shows,
// an action the engine refuses is not counted as merged, and with staff access on an import can
// do only what the account that sent it may do.
#include <gtest/gtest.h>

#include <cstdlib>

#include "http/engine_server.h"
#include "suite/core/data_files.h"
#include "suite/core/staff_credentials.h"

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

// A cashier may create records but not change the organisation settings; a change file must not
// be a way round that. Before imports met the gate as their sender, the settings change went
// through (payroll actions ran as the engine's own) and the customer was refused (suite actions
// carried no session at all).
TEST(TeamSyncEngineTest, AnImportDoesOnlyWhatItsSenderMay) {
  testing::TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  SetPinHashIterationsForTesting(1000);
  testing::EngineServer engine;
  Json owner = Json{{"id", "usr-admin"}, {"name", "Owner"}, {"username", "admin"},
                    {"roleId", "admin"}, {"active", true},  {"pin", "1111"}};
  Json cashier = Json{{"id", "usr-cash"},    {"name", "Carl Cashier"}, {"username", "carl"},
                      {"roleId", "cashier"}, {"active", true},         {"pin", "3333"}};
  auto saved =
      engine.Post("/api/quelvo/rbac/save",
                  Json{{"enabled", true}, {"users", Json::array({owner, cashier})}}.dump());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  auto login =
      engine.Post("/api/quelvo/rbac/login", Json{{"userId", "usr-cash"}, {"pin", "3333"}}.dump());
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  const std::string token = Json::parse(login->body)["token"].get<std::string>();

  Json actions = Json::array({
      Json{{"path", "/api/settings"}, {"body", Json{{"orgName", "Taken Over Ltd"}}}},
      Json{{"path", "/api/preset"}, {"body", Json{{"orgPreset", "factory_casuals"}}}},
      Json{{"path", "/api/employee"},
           {"body",
            Json{{"staffNo", "EMP100"}, {"fullName", "Carl Added"}, {"basicSalaryKES", 30000}}}},
      Json{{"path", "/api/quelvo/customers"}, {"body", Json{{"name", "Counter Walk-in"}}}},
  });
  auto res = engine.Post("/api/quelvo/sync/import",
                         Json{{"_qlvToken", token}, {"actions", actions}}.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json reply = Json::parse(res->body);
  EXPECT_EQ(reply["appliedCount"], 2);
  EXPECT_EQ(reply["state"]["settings"]["orgName"], "Our Organization Ltd");
  EXPECT_EQ(reply["state"]["settings"]["orgPreset"], "corporate_sme");
  ASSERT_EQ(reply["state"]["employees"].size(), 1u);
  EXPECT_EQ(reply["state"]["employees"][0]["staffNo"], "EMP100");
  auto customers = engine.Get("/api/quelvo/customers?_qlv_tok=" + token);
  ASSERT_TRUE(customers);
  EXPECT_EQ(Json::parse(customers->body)["customers"][0]["name"], "Counter Walk-in");
}

}  // namespace
}  // namespace hrp
