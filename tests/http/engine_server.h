// A real engine server for HTTP tests: a store in a temporary root and the API server thread on
// a free port, stopped and closed in the engine's own order at scope end.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/hr_payroll_api_thread.h"
#include "db/hr_payroll_db.h"
#include "test_support.h"

namespace hrp::testing {

class EngineServer {
 public:
  EngineServer() : EngineServer(TConnectionLimits{}) {}
  // A server with other connection limits (small ceilings and short time-outs keep tests quick).
  explicit EngineServer(const TConnectionLimits& limits) {
    db_ = std::make_unique<THrPayrollDB>(root_ / "data/hr_payroll.sqlite3");
    server_ = std::make_unique<THrPayrollApiThread>(*db_, root_.root(), FreePort());
    server_->SetConnectionLimitsForTesting(limits);
    server_->Start();
    for (int i = 0; i < 1000 && !server_->listening(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~EngineServer() {
    server_->StopServer();
    server_->Join();
    server_.reset();
    db_.reset();
  }

  const TempDir& root() const { return root_; }
  THrPayrollDB& db() { return *db_; }
  THrPayrollApiThread& server() { return *server_; }
  int port() const { return server_->port(); }

  httplib::Result Get(const std::string& path) { return Client().Get(path.c_str()); }
  httplib::Result Post(const std::string& path, const std::string& body) {
    return Client().Post(path.c_str(), body, "application/json");
  }
  httplib::Result Post(const std::string& path, const char* body) {
    return Post(path, std::string(body));
  }
  httplib::Result Post(const std::string& path, const nlohmann::json& body) {
    return Post(path, body.dump());
  }

  // Parses a reply body; an unparsable body fails the calling test through an empty object.
  static nlohmann::json Json(const httplib::Result& res) {
    if (!res) return nlohmann::json::object();
    return nlohmann::json::parse(res->body, nullptr, false);
  }

 private:
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(60, 0);
    return client;
  }

  TempDir root_;
  std::unique_ptr<THrPayrollDB> db_;
  std::unique_ptr<THrPayrollApiThread> server_;
};

}  // namespace hrp::testing
