// A suite manager in a temporary installation folder with the backup service on top, a fixed
// clock, and HOME and the per-user key folder pointed at temporary folders, so no test ever
// touches the real home folder. Shared by the backup service tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "format/clock.h"
#include "suite/backup/backup_archive.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_encoding.h"
#include "suite/backup/backup_service.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "test_support.h"

namespace hrp {

// Sets (or unsets) one environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline constexpr char kSlug[] = "hr-payroll-system";
inline constexpr char kAppName[] = "HR & Payroll Management System";
inline constexpr char kPassword[] = "Kahawa-2026";
// 2026-03-14 09:26:53 UTC.
inline constexpr std::time_t kFixedNow = 1773480413;

class BackupServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTesting([this] { return now_.load(); });
    manager_ = std::make_unique<TQuelvoManager>(kSlug, kAppName, base_ / "install", 19019);
    service_ = std::make_unique<TBackupService>(*manager_, TSuiteHost{});
  }
  void TearDown() override {
    service_.reset();
    manager_.reset();
    SetClockForTesting({});
  }

  std::string Root() const { return base_ / "install/"; }
  std::string DataPath(const std::string& name) const { return Root() + "data/" + name; }
  std::string BackupsFolder() const { return Root() + "backups"; }

  static Json Body(const SuiteReply& reply) { return Json::parse(reply.body, nullptr, false); }
  // The reply's error text, or "" for a success.
  static std::string Error(const SuiteReply& reply) {
    Json body = Body(reply);
    return body.is_object() ? body.value("error", "") : "not JSON: " + reply.body;
  }

  // Stores a configuration document directly, as an older version or the user might have left it.
  void WriteConfig(const Json& config) {
    testing::WriteFile(DataPath("quelvo_backup_config.json"), config.dump(2));
  }
  Json StoredConfig() const {
    return Json::parse(testing::ReadFile(DataPath("quelvo_backup_config.json")), nullptr, false);
  }
  // Saves a password through the service, as the settings screen does.
  void SetPassword(const std::string& password = kPassword) {
    SuiteReply reply = service_->SaveBackupConfig(Json{{"passphrase", password}});
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  SuiteReply Run(const std::string& password = kPassword) {
    TRunBackupRequest request;
    request.passphrase = password;
    return service_->RunBackup(request);
  }

  // Names of the plain files directly in a folder.
  static std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; ++it) {
      if (it->is_regular_file()) names.insert(it->path().filename().string());
    }
    return names;
  }

  // The archive inside a copy file.
  static Json OpenCopy(const std::string& path, const std::string& password = kPassword) {
    OpenedBackup opened = OpenBackup(testing::ReadFile(path), password);
    EXPECT_TRUE(opened.ok) << opened.error;
    return Json::parse(opened.archive, nullptr, false);
  }

  // The in-app notification list.
  Json Notifications() const {
    return Json::parse(testing::ReadFile(DataPath("quelvo_notifications.json")), nullptr, false);
  }

  testing::TempDir base_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", base_ / "config"};
  ScopedEnv home_{"HOME", base_ / "home"};
  ScopedEnv no_vault_{"QUELVO_CLOUD_VAULT_URL", "http://127.0.0.1:9"};
  ScopedEnv no_vendor_{"QUELVO_API_BASE", "http://127.0.0.1:9"};
  std::atomic<std::time_t> now_{kFixedNow};
  std::unique_ptr<TQuelvoManager> manager_;
  std::unique_ptr<TBackupService> service_;
};

}  // namespace hrp
