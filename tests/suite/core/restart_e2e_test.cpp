// The restart route on the real executable: the reply arrives, then the process ends with exit
// code 0 through its normal shutdown, so the store is closed cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace hrp {
namespace {

// The child sends its stdout to /dev/null, points XDG_CONFIG_HOME at a private folder and removes
// QUELVO_HEADLESS from the inherited environment before it execs the engine. The _exit(127) line
// runs only when execl fails, so the parent then sees a child that ends at once.
TEST(RestartEndToEndTest, RepliesThenEndsTheProcessWithCodeZero) {
  testing::TempDir root;
  testing::TempDir config;
  int port = testing::FreePort();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    unsetenv("QUELVO_HEADLESS");
    execl(HRP_ENGINE_PATH, HRP_ENGINE_PATH, "--headless", "--root", root.path().c_str(), "--port",
          std::to_string(port).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  bool up = false;
  // Polls ping up to 500 times with a 20 ms pause between tries, about ten seconds in all. A
  // refused connection gives an empty result, so up stays false.
  for (int i = 0; i < 500 && !up; ++i) {
    auto ping = client.Get("/api/quelvo/sync/ping");
    up = ping && ping->status == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(up);

  auto res = client.Post("/api/quelvo/restart-update", "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true,"restarting":true})");

  int status = -1;
  // waitpid with WNOHANG returns pid only once the child has ended. status is reset to -1 after
  // every miss, so -1 after the loop means the child was still running after about 1000 × 10 ms.
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = -1;
  }
  if (status == -1) {
    // Kill and reap the child so that a hung engine does not outlive the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the engine did not end after the restart reply";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::error_code ec;
  // A missing WAL file (ec set) and an empty one both count as a store that was closed cleanly.
  auto wal_size = std::filesystem::file_size(root / "data/hr_payroll.sqlite3-wal", ec);
  EXPECT_TRUE(ec || wal_size == 0);  // the store was checkpointed and closed
}

}  // namespace
}  // namespace hrp
