// A real engine server on a free port in a temporary installation folder, with the payroll
// routes replaced by a stub that counts the requests reaching it, and helpers to talk JSON to
// it and to set up staff accounts. Shared by the suite's HTTP tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "api/hr_payroll_api_thread.h"
#include "api/reply.h"
#include "db/hr_payroll_db.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/staff_access.h"
#include "suite/core/staff_credentials.h"
#include "test_support.h"

namespace hrp {

// Named apart from the outbound client's HttpResult: two different types of one name in a test
// program that links both would break the one-definition rule (the linker keeps one copy of
// each inline member and both sides then use the wrong layout).
struct SuiteHttpResult {
  int status = 0;
  std::string content_type;
  std::string body;
  Json json;  // the body parsed, or discarded when it is not JSON
};

// The PINs of the staff accounts StaffConfig() sets up, one per preset role.
struct StaffAccount {
  const char* id;
  const char* name;
  const char* role;
  const char* pin;
};
inline constexpr StaffAccount kStaff[] = {
    {"usr-admin", "Admin / Owner", "admin", "1111"},
    {"usr-mgr", "Mary Manager", "manager", "2222"},
    {"usr-cash", "Carl Cashier", "cashier", "3333"},
    {"usr-acc", "Ann Accountant", "accountant", "4444"},
    {"usr-view", "Vic Viewer", "viewer", "5555"},
};

class SuiteServerTest : public ::testing::Test {
 protected:
  using HttpResult = SuiteHttpResult;

  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    unsetenv("QUELVO_API_BASE");
    SetPinHashIterationsForTesting(1000);
    root_ = base_ / "install/";
    db_ = std::make_unique<THrPayrollDB>(root_ + "data/hr_payroll.sqlite3");
  }

  void TearDown() override {
    if (server_) {
      server_->StopServer();
      server_->Join();
      server_.reset();
    }
    db_.reset();
    SetPinHashIterationsForTesting(0);
    unsetenv("XDG_CONFIG_HOME");
  }

  void StartServer(int port = 0) {
    server_ = std::make_unique<THrPayrollApiThread>(*db_, root_, port ? port : testing::FreePort());
    server_->SetPayrollRoutesForTesting([this](const ApiRequest&, ApiReply& reply) {
      ++payroll_calls_;
      SendJSON(reply, R"({"ok":true,"payroll":true})", 200);
      return true;
    });
    server_->manager().SetShutdownRequest([this] { ++shutdown_requests_; });
    server_->Start();
    for (int i = 0; i < 1000 && !server_->listening(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server_->listening());
  }

  TQuelvoManager& manager() { return server_->manager(); }

  HttpResult Send(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(10, 0);
    auto send = [&]() -> httplib::Result {
      if (method == "POST") return client.Post(target.c_str(), body, "application/json");
      if (method == "PUT") return client.Put(target.c_str(), body, "application/json");
      if (method == "DELETE") return client.Delete(target.c_str(), body, "application/json");
      if (method == "OPTIONS") return client.Options(target.c_str());
      return client.Get(target.c_str());
    };
    httplib::Result res = send();
    HttpResult out;
    if (!res) return out;
    out.status = res->status;
    out.content_type = res->get_header_value("Content-Type");
    out.body = res->body;
    out.json = Json::parse(res->body, nullptr, false);
    return out;
  }

  HttpResult Post(const std::string& target, const Json& body) {
    return Send("POST", target, body.dump());
  }

  // Writes a configuration with staff access switched on and one account per preset role.
  void WriteStaffConfig(bool enabled = true) {
    Json config = DefaultRbacConfig();
    config["enabled"] = enabled;
    config["users"] = Json::array();
    for (const StaffAccount& account : kStaff) {
      Json user = Json::object();
      user["id"] = account.id;
      user["name"] = account.name;
      user["username"] = std::string(account.id).substr(4);
      user["roleId"] = account.role;
      user["pinHash"] = HashPin("hr-payroll-system", account.id, account.pin);
      user["active"] = true;
      config["users"].push_back(user);
    }
    testing::WriteFile(root_ + "data/quelvo_rbac.json", config.dump(2));
  }

  std::string SignIn(const std::string& user_id, const std::string& pin) {
    HttpResult res = Post("/api/quelvo/rbac/login", Json{{"userId", user_id}, {"pin", pin}});
    EXPECT_EQ(res.status, 200) << res.body;
    return res.json.is_object() ? res.json.value("token", "") : "";
  }

  Json StoredConfig() { return Json::parse(testing::ReadFile(root_ + "data/quelvo_rbac.json")); }

  testing::TempDir base_;
  std::string root_;
  std::unique_ptr<THrPayrollDB> db_;
  std::unique_ptr<THrPayrollApiThread> server_;
  std::atomic<int> payroll_calls_{0};
  std::atomic<int> shutdown_requests_{0};
};

template <typename Pred>
bool WaitUntil(Pred pred, int max_ms = 10000) {
  for (int waited = 0; waited < max_ms; waited += 10) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace hrp
