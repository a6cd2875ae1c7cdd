// Shared by the records tests: a suite manager in a temporary installation folder with its own
// XDG_CONFIG_HOME, the records area registered with a payroll side the test can script, and
// helpers that send requests through the suite exactly as the server would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"
#include "suite/outbound/http_client.h"
#include "suite/records/records_services.h"
#include "test_support.h"

namespace hrp::testing {

// Sets an environment variable for a scope and puts the old value back.
class RecordsEnv {
 public:
  RecordsEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~RecordsEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  RecordsEnv(const RecordsEnv&) = delete;
  RecordsEnv& operator=(const RecordsEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

struct CallResult {
  int status = 0;
  Json json;  // discarded when the body is not JSON
};

class RecordsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool initialised = [] {
      InitOutboundHttp();
      return true;
    }();
    (void)initialised;
    config_env_ = std::make_unique<RecordsEnv>("XDG_CONFIG_HOME", base_ / "config");
    manager_ = std::make_unique<TQuelvoManager>(
        "hr-payroll-system", "HR & Payroll Management System", base_ / "install", 19019);
    RegisterRecordsServices(*manager_, host_);
  }
  void TearDown() override {
    manager_.reset();
    config_env_.reset();
  }

  TQuelvoManager& manager() { return *manager_; }
  std::string DataFile(const std::string& name) const { return base_ / ("install/data/" + name); }

  CallResult Call(const std::string& method, const std::string& route, const Json& body,
                  const std::string& query = "") {
    SuiteReply reply;
    manager_->HandleRequest(
        SuiteRequest{method, "/api/quelvo/" + route, query, body.is_null() ? "" : body.dump()},
        reply);
    return CallResult{reply.status, Json::parse(reply.body, nullptr, false)};
  }

  TempDir base_;
  // The payroll side the records area sees; tests fill it before SetUp registers (or call
  // RegisterRecordsServices again after changing it).
  TSuiteHost host_;
  std::unique_ptr<RecordsEnv> config_env_;
  std::unique_ptr<TQuelvoManager> manager_;
};

}  // namespace hrp::testing
