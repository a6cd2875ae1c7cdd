// Shared by the outbound and support tests: a suite manager in a temporary installation folder,
// its own XDG_CONFIG_HOME, a fake vendor service reached through QUELVO_API_BASE, and a fake
// notify-send on PATH that records the arguments it was shown.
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
#include "suite/outbound/http_client.h"
#include "test_support.h"

namespace hrp::testing {

inline constexpr const char* kAppSlug = "hr-payroll-system";
inline constexpr const char* kAppName = "HR & Payroll Management System";

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A notify-send stand-in: each run appends its arguments (one per line, then a "--end--" line)
// to a log, then sleeps and exits as told.
class FakeNotifySend {
 public:
  explicit FakeNotifySend(const TempDir& dir, int exit_code = 0, int sleep_seconds = 0)
      : bin_(dir / "bin"),
        log_(dir / "notify.log"),
        path_(bin_ + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    std::filesystem::create_directories(bin_);
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log_ +
                         "'\necho --end-- >> '" + log_ + "'\n";
    if (sleep_seconds > 0) script += "sleep " + std::to_string(sleep_seconds) + "\n";
    script += "exit " + std::to_string(exit_code) + "\n";
    WriteFile(bin_ + "/notify-send", script);
    std::filesystem::permissions(bin_ + "/notify-send", std::filesystem::perms::owner_all);
  }

  const std::string& path_value() const { return path_; }
  // The arguments of every run, in order.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);) {
      if (line == "--end--")
        runs.emplace_back();
      else
        runs.back().push_back(line);
    }
    runs.pop_back();
    return runs;
  }

 private:
  std::string bin_;
  std::string log_;
  std::string path_;
};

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
