// The stop watcher: signals reach it (not the default action), end every wait once, and are
// left pending for the next waiter when no watcher is there.
#include "platform/stop_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

#include "platform/stop_signal.h"

namespace hrp::platform {
namespace {

// As in the engine, before any thread starts: otherwise SIGTERM would end the test program.
const bool kStopSignalsBlocked = [] {
  BlockStopSignals();
  return true;
}();

int TakePendingStopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  timespec none{0, 0};
  return sigtimedwait(&set, nullptr, &none);
}

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriteEnd();
    close(fds_[0]);
  }
  int read_end() const { return fds_[0]; }
  void Write(const char* text) {
    ASSERT_EQ(write(fds_[1], text, strlen(text)), ssize_t(strlen(text)));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(StopSignalWatcherTest, EitherStopSignalRunsTheCallbackOnceAndEndsEveryWait) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    std::atomic<int> calls{0};
    {
      StopSignalWatcher watcher([&calls] { ++calls; });
      EXPECT_FALSE(watcher.stopped());
      kill(getpid(), signal_number);
      EXPECT_EQ(watcher.WaitForLineOrStop(-1), StopSignalWatcher::Wake::kStop);
      EXPECT_TRUE(watcher.stopped());
      // Once stopped, later waits end at once, even with a line waiting.
      Pipe console;
      console.Write("\n");
      EXPECT_EQ(watcher.WaitForLineOrStop(console.read_end()), StopSignalWatcher::Wake::kStop);
      kill(getpid(), signal_number);  // a second signal is not the watcher's any more
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(TakePendingStopSignal(), signal_number);
  }
}

TEST(StopSignalWatcherTest, AWaitEndsOnlyWhenTheLineIsComplete) {
  StopSignalWatcher watcher(nullptr);
  Pipe console;
  console.Write("typed but not entered");
  auto wait =
      std::async(std::launch::async, [&] { return watcher.WaitForLineOrStop(console.read_end()); });
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  console.Write(" now\n");
  EXPECT_EQ(wait.get(), StopSignalWatcher::Wake::kLine);
  EXPECT_FALSE(watcher.stopped());
}

TEST(StopSignalWatcherTest, AtTheEndOfInputOnlyASignalEndsTheWait) {
  StopSignalWatcher watcher(nullptr);
  Pipe console;
  console.CloseWriteEnd();
  auto wait =
      std::async(std::launch::async, [&] { return watcher.WaitForLineOrStop(console.read_end()); });
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  kill(getpid(), SIGTERM);
  EXPECT_EQ(wait.get(), StopSignalWatcher::Wake::kStop);
}

TEST(StopSignalWatcherTest, WithoutAWatcherTheSignalStaysPending) {
  std::atomic<int> calls{0};
  {
    StopSignalWatcher watcher([&calls] { ++calls; });
  }
  kill(getpid(), SIGTERM);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(TakePendingStopSignal(), SIGTERM);
}

}  // namespace
}  // namespace hrp::platform
