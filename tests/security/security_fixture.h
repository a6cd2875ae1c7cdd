// A real engine for the security tests: the real payroll routes and every suite area, in a
// temporary installation folder, with nothing able to leave the machine or touch the desktop.
// Every outside service URL points at a closed loopback port, PATH holds only an empty folder
// (no printer, notifier, folder picker or browser can start), and the restart route's shutdown
// is only counted. Builds on the suite's HTTP fixture for staff accounts and sign-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "suite/core/suite_server_fixture.h"
#include "suite/outbound/service_urls.h"

namespace hrp {

class SecurityTest : public SuiteServerTest {
 protected:
  void SetUp() override {
    SuiteServerTest::SetUp();
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    std::filesystem::create_directories(base_ / "empty-bin");
    setenv("PATH", (base_ / "empty-bin").c_str(), 1);
    closed_url_ = "http://127.0.0.1:" + std::to_string(testing::FreePort());
    for (const ServiceUrlSetting& setting : ServiceUrlTable()) {
      setenv(setting.env_var, closed_url_.c_str(), 1);
      url_vars_.push_back(setting.env_var);
    }
  }

  void TearDown() override {
    SuiteServerTest::TearDown();
    for (const std::string& name : url_vars_) unsetenv(name.c_str());
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // The engine with its real payroll routes (the suite fixture's StartServer stubs them).
  void StartEngine() {
    server_ = std::make_unique<THrPayrollApiThread>(*db_, root_, testing::FreePort());
    server_->manager().SetShutdownRequest([this] { ++shutdown_requests_; });
    server_->Start();
    for (int i = 0; i < 1000 && !server_->listening(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server_->listening());
  }

  // One request with the token in the query (as the interface sends it on reads); an empty
  // token sends none.
  HttpResult Call(const std::string& method, const std::string& path, const std::string& token,
                  const std::string& body = "{}") {
    std::string target = path;
    if (!token.empty())
      target +=
          (path.find('?') == std::string::npos ? "?" : "&") + std::string("_qlv_tok=") + token;
    return Send(method, target, body);
  }

  std::string saved_path_;
  std::string closed_url_;
  std::vector<std::string> url_vars_;
};

}  // namespace hrp
