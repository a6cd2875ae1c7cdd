// Shared by the outbound and support tests: a suite manager in a temporary installation folder,
// its own XDG_CONFIG_HOME and a fake vendor service reached through QUELVO_API_BASE.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "suite/core/quelvo_manager.h"
#include "suite/outbound/fake_notify_send.h"
#include "suite/outbound/http_client.h"
#include "test_support.h"

namespace hrp::testing {

inline constexpr const char* kAppSlug = "hr-payroll-system";
inline constexpr const char* kAppName = "HR & Payroll Management System";

// A manager in a fresh folder with the vendor service faked.
class OutboundFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool initialised = [] {
      InitOutboundHttp();
      return true;
    }();
    (void)initialised;
    config_env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", base_ / "config");
    vendor_env_ = std::make_unique<ScopedEnv>("QUELVO_API_BASE", vendor_.base_url());
    manager_ = std::make_unique<TQuelvoManager>(kAppSlug, kAppName, base_ / "install", 19019);
  }
  void TearDown() override {
    manager_.reset();
    vendor_env_.reset();
    config_env_.reset();
  }

  // Points QUELVO_API_BASE elsewhere (an unreachable port, or back to vendor_).
  void PointVendorAt(const std::string& base_url) {
    vendor_env_.reset();  // restore first, so the next scope saves the test's own value
    vendor_env_ = std::make_unique<ScopedEnv>("QUELVO_API_BASE", base_url);
  }
  static std::string UnreachableBaseUrl() {
    return "http://127.0.0.1:" + std::to_string(FreePort());
  }

  TQuelvoManager& manager() { return *manager_; }
  std::string root() const { return base_.root() + "install/"; }
  std::string DataFile(const std::string& name) const { return root() + "data/" + name; }

  static HttpLimits ShortLimits() {
    HttpLimits limits;
    limits.request = std::chrono::milliseconds(3000);
    limits.download = std::chrono::milliseconds(3000);
    return limits;
  }

  // Sends one request through the suite (gate, route table) as the server would.
  SuiteReply Call(const std::string& method, const std::string& path, const std::string& body) {
    SuiteReply reply;
    manager_->HandleRequest(SuiteRequest{method, path, "", body}, reply);
    return reply;
  }

  TempDir base_;
  FakeHttpServer vendor_;
  std::unique_ptr<ScopedEnv> config_env_;
  std::unique_ptr<ScopedEnv> vendor_env_;
  std::unique_ptr<TQuelvoManager> manager_;
};

}  // namespace hrp::testing
