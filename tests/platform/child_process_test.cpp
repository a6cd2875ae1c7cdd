// Child processes: captured runs (joined output, exit codes, time limit, process group) and
// detached launches, against real programs started through /bin/sh.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace hrp::platform {
namespace {

TEST(RunCapturedTest, JoinsOutputAndErrorAsTheyInterleave) {
  CapturedRun run = RunCaptured({"/bin/sh", "-c", "echo one; echo two >&2; echo three"}, 5000);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "one\ntwo\nthree\n");
}

// Far more than a pipe holds: a runner that only read after the child ended would deadlock.
TEST(RunCapturedTest, ReadsAChattyChildWhileItRuns) {
  CapturedRun run = RunCaptured(
      {"/bin/sh", "-c", "i=0; while [ $i -lt 20000 ]; do echo line-$i; i=$((i+1)); done"}, 60000);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.output.rfind("line-0\nline-1\n", 0), 0u);
  EXPECT_NE(run.output.find("\nline-19999\n"), std::string::npos);
}

TEST(RunCapturedTest, ReportsTheExitCode) {
  for (int code : {0, 1, 3, 255}) {
    SCOPED_TRACE(code);
    CapturedRun run = RunCaptured({"/bin/sh", "-c", "exit " + std::to_string(code)}, 5000);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, code);
  }
}

TEST(RunCapturedTest, AProgramThatIsNotThereDoesNotStart) {
  CapturedRun run = RunCaptured({"hrp-no-such-program-anywhere"}, 1000);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(RunCaptured({}, 1000).started);
}

// The child's own child holds the pipe too; killing only the child would leave it running.
TEST(RunCapturedTest, KillsTheWholeProcessGroupAtTheTimeLimit) {
  testing::TempDir dir;
  std::string marker = dir / "survived";
  CapturedRun run = RunCaptured(
      {"/bin/sh", "-c", "echo started; (sleep 2; touch '" + marker + "') & sleep 30"}, 300);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "started\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(RunCapturedTest, NoTimeLimitWhenZero) {
  CapturedRun run = RunCaptured({"/bin/sh", "-c", "sleep 0.3; echo done"}, 0);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.output, "done\n");
}

// The engine blocks SIGTERM in its threads; a child must not inherit that, or it could never be
// asked to stop.
TEST(RunCapturedTest, ChildStartsWithNoSignalsBlocked) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  CapturedRun run = RunCaptured({"/bin/sh", "-c", "kill -TERM $$; echo not-stopped"}, 5000);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");
}

TEST(LaunchDetachedTest, StartsTheProgramWithoutWaitingForIt) {
  testing::TempDir dir;
  std::string marker = dir / "launched";
  ASSERT_TRUE(LaunchDetached(
      {"/bin/sh", "-c", "echo \"$1\" > '" + marker + "'", "sh", "one argument; not a command"}));
  for (int i = 0; i < 500 && testing::ReadFile(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::ReadFile(marker), "one argument; not a command\n");
}

TEST(LaunchDetachedTest, FailsForAProgramThatIsNotThere) {
  EXPECT_FALSE(LaunchDetached({"hrp-no-such-program-anywhere"}));
  EXPECT_FALSE(LaunchDetached({}));
}

}  // namespace
}  // namespace hrp::platform
