// A suite manager in a temporary installation folder with the secrets key in a temporary
// configuration home, and a way to call one messaging route the way the dispatcher does (body
// rule applied) and read its reply. Shared by the messaging tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "suite/core/quelvo_manager.h"
#include "suite/messaging/integration_settings.h"
#include "suite/messaging/message_log.h"
#include "test_support.h"

namespace hrp {

struct RouteResult {
  int status = 0;
  Json json;
};

class MessagingTest : public ::testing::Test {
 protected:
  using Route = std::function<void(TQuelvoManager&, const SuiteCall&, SuiteReply&)>;

  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    manager_ = std::make_unique<TQuelvoManager>(
        "hr-payroll-system", "HR & Payroll Management System", base_ / "install", 19019);
  }
  void TearDown() override {
    manager_.reset();
    unsetenv("XDG_CONFIG_HOME");
  }

  TQuelvoManager& manager() { return *manager_; }

  RouteResult Call(const Route& route, const Json& body) {
    SuiteRequest request{"POST", "/api/quelvo/test", "", DumpJson(body)};
    const Json object = BodyObject(request.body);
    SuiteReply reply;
    route(*manager_, SuiteCall{request, object}, reply);
    RouteResult result;
    result.status = reply.status;
    result.json = Json::parse(reply.body, nullptr, false);
    return result;
  }

  // Stores settings the way the save route would leave them.
  void SaveSettings(const Json& request) {
    Json settings = LoadIntegrations(manager());
    ApplyIntegrationsRequest(settings, request);
    ASSERT_TRUE(SaveIntegrations(manager(), settings));
  }

  std::string DataFile(const std::string& name) { return manager_->DataFilePath(name); }

  testing::TempDir base_;
  std::unique_ptr<TQuelvoManager> manager_;
};

}  // namespace hrp
