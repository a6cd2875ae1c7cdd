// Starts the real executable in a temporary root and drives it like a service manager would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "test_support.h"

namespace hrp {
namespace {

// The engine as a child process with its standard output on a pipe.
class EngineProcess {
 public:
  // The child points standard output at the pipe's write end, then closes both pipe ends it
  // inherited. It builds argv from a copy of the arguments, because execv wants non-const char
  // pointers and the passed strings are const. QUELVO_HEADLESS is unset so only the given switches
  // choose the mode. A failed exec ends the child with 127.
  EngineProcess(const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string program = HRP_ENGINE_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      unsetenv("QUELVO_HEADLESS");
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The parent must drop its write end; otherwise a read would never see end of file after the
    // child exits, because the parent itself would still hold a writer.
    close(out[1]);
    out_ = out[0];
  }
  // A child not yet reaped through StopWith is killed and waited for, so no zombie outlives the
  // test.
  ~EngineProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // First line of standard output, or "" after the timeout.
  std::string ReadLine(int timeout_ms) {
    // One byte per read, so nothing past the line break is taken from the pipe. On end of file or
    // timeout it returns whatever text was gathered so far.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Sends the signal and waits for the exit status (-1 on timeout).
  int StopWith(int signal_number, int timeout_ms) {
    // Signal 0 sends nothing and only checks the process exists, which lets a caller just wait for
    // an exit. A death by signal maps to 128 plus its number; SIGTERM gives 143, so 0 means the
    // engine caught it and returned normally.
    kill(pid_, signal_number);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20 * 1000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

TEST(EngineEndToEndTest, HeadlessStartServesThePageAndStopsCleanlyOnSigterm) {
  testing::TempDir root;
  testing::WriteFile(root / "ui/index.html", "<html>engine page</html>");
  int port = testing::FreePort();

  EngineProcess engine({"--headless", "--root", root.path(), "--port", std::to_string(port)});
  std::string line = engine.ReadLine(10000);
  // The first output line must be exactly this banner, with the chosen port and a trailing slash.
  EXPECT_EQ(line, "[QuelvoCode] Local engine listening at http://127.0.0.1:" +
                      std::to_string(port) + "/");

  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "<html>engine page</html>");

  EXPECT_EQ(engine.StopWith(SIGTERM, 10000), 0);

  // Closed cleanly: the write-ahead log was checkpointed and truncated, the file opens intact.
  std::string db_path = root / "data/hr_payroll.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(db_path));
  std::error_code ec;
  // A missing -wal file sets ec, which counts as checkpointed, just like a file of size zero.
  auto wal_size = std::filesystem::file_size(db_path + "-wal", ec);
  EXPECT_TRUE(ec || wal_size == 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(EngineEndToEndTest, SigintAlsoShutsDownInOrder) {
  testing::TempDir root;
  int port = testing::FreePort();
  // --server-only is one of the headless switches; a non-empty line shows the engine reached
  // listening before SIGINT arrives.
  EngineProcess engine({"--server-only", "--root", root.path(), "--port", std::to_string(port)});
  ASSERT_NE(engine.ReadLine(10000), "");
  EXPECT_EQ(engine.StopWith(SIGINT, 10000), 0);
}

TEST(EngineEndToEndTest, BadPortValueIsRefusedWithASentence) {
  // 99999 is outside 1 to 65535, so the engine must exit by itself with status 2; StopWith(0, ...)
  // only waits for that.
  EngineProcess engine({"--headless", "--port", "99999"});
  EXPECT_EQ(engine.StopWith(0, 5000), 2);
}

}  // namespace
}  // namespace hrp
