// The suite manager itself: identity, the information document and its registration points, the
// scheduler's cadence, the status check's one-at-a-time rule and the worker threads.
#include "suite/core/quelvo_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/network.h"
#include "test_support.h"

namespace hrp {
namespace {

using std::chrono::milliseconds;

// Polls every 10 ms until pred holds or max_ms has passed, then checks once more, so with the
// default 10000 ms it makes about 1000 checks.
template <typename Pred>
bool WaitUntil(Pred pred, int max_ms = 10000) {
  for (int waited = 0; waited < max_ms; waited += 10) {
    if (pred()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return pred();
}

class QuelvoManagerTest : public ::testing::Test {
 protected:
  // Each test gets its own config folder for keys, set before any manager is built.
  void SetUp() override { setenv("XDG_CONFIG_HOME", (config_ / "config").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  testing::TempDir config_;
  testing::TempDir root_;
};

TEST_F(QuelvoManagerTest, KeepsTheIdentityAndCreatesTheFolders) {
  // The slug is trimmed and lowercased and the name only trimmed. Given root_.path(),
  // root_folder() still equals root_.root(), the form DataFilePath appends to.
  TQuelvoManager manager("  HR-Payroll-System ", " HR & Payroll Management System ", root_.path(),
                         19019);
  EXPECT_EQ(manager.app_slug(), "hr-payroll-system");
  EXPECT_EQ(manager.app_name(), "HR & Payroll Management System");
  EXPECT_EQ(manager.root_folder(), root_.root());
  EXPECT_EQ(manager.DataFilePath("quelvo_rbac.json"), root_.root() + "data/quelvo_rbac.json");
  // Building the manager creates the data, updates and backups folders.
  for (const char* folder : {"data", "updates", "backups"})
    EXPECT_TRUE(std::filesystem::is_directory(root_ / folder)) << folder;
  EXPECT_EQ(manager.lan_address(), platform::LanAddress());
}

TEST_F(QuelvoManagerTest, MachineIdIsStableInOneFolderAndDiffersInAnother) {
  testing::TempDir other;
  // The id is QLM- followed by 12 uppercase hex digits and is the same for both spellings of the
  // folder, but differs for another folder.
  std::string id = TQuelvoManager::ComputeMachineId(root_.root());
  EXPECT_TRUE(std::regex_match(id, std::regex("QLM-[0-9A-F]{12}"))) << id;
  EXPECT_EQ(TQuelvoManager::ComputeMachineId(root_.path()), id);
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  EXPECT_EQ(manager.machine_id(), id);
  EXPECT_NE(TQuelvoManager::ComputeMachineId(other.root()), id);
}

TEST_F(QuelvoManagerTest, InformationDocumentHasEveryMemberInOrderWithDefaults) {
  TQuelvoManager manager("hr-payroll-system", "HR & Payroll Management System", root_.root(),
                         19025);
  Json doc = manager.BuildInfoDocument();
  std::vector<std::string> keys;
  for (auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, TQuelvoManager::InfoMemberKeys());
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["version"], "1.2.0");
  EXPECT_EQ(doc["platform"], "linux64");
  EXPECT_EQ(doc["machineId"], manager.machine_id());
  // The phone URL uses the port given to the constructor, here 19025.
  EXPECT_EQ(doc["lanPhoneURL"], "http://" + platform::LanAddress() + ":19025/");
  EXPECT_EQ(doc["productPageURL"], manager.VendorBaseUrl() + "/apps/hr-payroll-system");
  EXPECT_EQ(doc["about"]["company"], "Quelvo Code Solutions");
  // dump() is compact and keeps member order, so this string pins both the values and their order.
  EXPECT_EQ(doc["update"].dump(),
            R"({"status":"up_to_date","currentVersion":"1.2.0","latestVersion":"1.2.0",)"
            R"("releaseNotes":"","readyToRestart":false})");
  EXPECT_EQ(doc["integrations"], Json::object());
  EXPECT_EQ(doc["businessProfile"], Json::object());
  EXPECT_EQ(doc["notifications"], Json::array());
  EXPECT_EQ(doc["hardware"].dump(), R"({"printers":[],"modems":[]})");
  EXPECT_EQ(doc["smsLogs"], Json::array());
  EXPECT_EQ(doc["tickets"], Json::array());
}

TEST_F(QuelvoManagerTest, InformationDocumentFollowsTheStateItShows) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  // The tickets file holds an object where an array is wanted, so it reads as absent and the empty
  // default shows.
  testing::WriteFile(manager.DataFilePath("quelvo_tickets.json"), R"({"ref":"T-1"})");
  EXPECT_EQ(manager.BuildInfoDocument()["tickets"], Json::array());
  testing::WriteFile(manager.DataFilePath("quelvo_tickets.json"), R"([{"ref":"T-1"}])");
  EXPECT_EQ(manager.BuildInfoDocument()["tickets"][0]["ref"], "T-1");
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    // A hardware scan that does not parse as JSON drops the hardware member entirely.
    manager.hardware_scan() = "not json";
    manager.update_state().status = "ready_to_restart";
  }
  Json doc = manager.BuildInfoDocument();
  EXPECT_FALSE(doc.contains("hardware"));
  // readyToRestart needs both the ready_to_restart status and a staged script path.
  EXPECT_EQ(doc["update"]["readyToRestart"], false);  // no staged script yet
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    manager.update_state().staged_update_path = root_ / "updates/apply_update.sh";
  }
  EXPECT_EQ(manager.BuildInfoDocument()["update"]["readyToRestart"], true);
}

TEST_F(QuelvoManagerTest, ALaterAreaFillsItsMemberInItsPlace) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  // A registered member fills its value in its own place in the order; an unknown key throws
  // invalid_argument.
  manager.SetInfoMember("smsLogs", [](TQuelvoManager&) { return Json::array({"sent"}); });
  manager.SetInfoMember("integrations", [](TQuelvoManager&) { return Json{{"mode", "live"}}; });
  Json doc = manager.BuildInfoDocument();
  std::vector<std::string> keys;
  for (auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, TQuelvoManager::InfoMemberKeys());
  EXPECT_EQ(doc["smsLogs"], Json::array({"sent"}));
  EXPECT_EQ(doc["integrations"]["mode"], "live");
  EXPECT_THROW(manager.SetInfoMember("extra", nullptr), std::invalid_argument);
}

// A tick is 500 ms, so the backup check falls every 40 ticks and the status check every 120. Over
// 360 ticks that gives 9 and 3, and every status tick is also a backup tick because 120 is a
// multiple of 40.
TEST(SchedulerCadenceTest, BackupCheckEveryTwentySecondsStatusCheckEverySixty) {
  SchedulerCadence cadence;
  int backup_checks = 0, status_checks = 0, first_backup_tick = 0, first_status_tick = 0;
  for (int tick = 1; tick <= 360; ++tick) {  // three minutes of 500 ms ticks
    SchedulerCadence::Due due = cadence.Tick();
    if (due.backup_check && first_backup_tick == 0) first_backup_tick = tick;
    if (due.status_check && first_status_tick == 0) first_status_tick = tick;
    backup_checks += due.backup_check;
    status_checks += due.status_check;
    if (due.status_check) {
      EXPECT_TRUE(due.backup_check);
    }
  }
  EXPECT_EQ(first_backup_tick, 40);
  EXPECT_EQ(first_status_tick, 120);
  EXPECT_EQ(backup_checks, 9);
  EXPECT_EQ(status_checks, 3);
}

TEST_F(QuelvoManagerTest, StatusCheckRunsOneAtATimeAndSwallowsErrors) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  // Each run waits for release and then throws, so the first run is still in progress while the
  // second call is made.
  manager.SetStatusCheckSteps([&](TQuelvoManager&) {
    ++runs;
    while (!release) std::this_thread::sleep_for(milliseconds(5));
    throw std::runtime_error("vendor down");
  });
  // This thread stays blocked inside the steps until release is set.
  std::thread first([&] { manager.RunStatusCheck(); });
  ASSERT_TRUE(WaitUntil([&] { return runs == 1; }));
  manager.RunStatusCheck();  // returns at once: one is running
  EXPECT_EQ(runs, 1);
  release = true;
  first.join();
  manager.RunStatusCheck();  // the error did not leave the running mark set
  EXPECT_EQ(runs, 2);
}

TEST_F(QuelvoManagerTest, BackgroundThreadRunsTheStatusCheckOnce) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  std::atomic<int> runs{0};
  manager.SetStatusCheckSteps([&](TQuelvoManager&) { ++runs; });
  manager.StartBackgroundThread();
  EXPECT_TRUE(WaitUntil([&] { return runs == 1; }));
  // The extra 300 ms gives a repeated run time to show up.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(runs, 1);
}

TEST_F(QuelvoManagerTest, DestroyingTheManagerEndsPendingBackgroundThreads) {
  std::atomic<int> runs{0};
  {
    TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
    manager.SetStatusCheckSteps([&](TQuelvoManager&) { ++runs; });
    // All ten threads are still waiting when the destructor runs, so it must stop them before any
    // runs the steps.
    for (int i = 0; i < 10; ++i) manager.StartBackgroundThread();
  }
  EXPECT_EQ(runs, 0);  // stopped during their wait; none touched the freed manager
}

TEST_F(QuelvoManagerTest, ApplyStagedUpdateLaunchesTheScriptOnceAndClearsIt) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  std::string marker = root_ / "applied";
  std::string script = root_ / "updates/apply_update.sh";
  // Each run appends one line to the marker, so two launches would leave "run\nrun\n".
  testing::WriteFile(script, "echo run >> '" + marker + "'\n");
  {
    std::lock_guard<std::recursive_mutex> guard(manager.lock());
    manager.update_state().staged_update_path = script;
  }
  manager.ApplyStagedUpdate();
  // The first call clears the staged path, so this second call has no script to launch.
  manager.ApplyStagedUpdate();
  EXPECT_TRUE(WaitUntil([&] { return !testing::ReadFile(marker).empty(); }));
  // The pause gives a second launch time to append before the marker is checked.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(testing::ReadFile(marker), "run\n");
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  EXPECT_EQ(manager.update_state().staged_update_path, "");
}

}  // namespace
}  // namespace hrp
