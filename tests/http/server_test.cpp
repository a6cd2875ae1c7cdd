// The HTTP front door against a real server on a free port: static files, the payroll route
// guard, the API lock and the port fallback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "api/hr_payroll_api_thread.h"
#include "api/reply.h"
#include "app/startup.h"
#include "db/hr_payroll_db.h"
#include "suite/core/quelvo_manager.h"
#include "test_support.h"

namespace hrp {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Fixture that builds a temporary root holding the page and the font, plus a fresh database. The
// API thread starts only when a test calls StartServer, so a test can first remove a file, pick a
// port or set up the thread itself.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(root_ / "ui/index.html", "<html>index</html>");
    // The font body holds a zero byte, so the byte-for-byte body check later shows the file is
    // served whole as binary, not cut at the first NUL.
    testing::WriteFile(root_ / "ui/fontawesome.ttf", std::string("\0\1font", 6));
    // db_ must exist before StartServer, since the server thread is handed a reference to it.
    db_ = std::make_unique<THrPayrollDB>(root_ / "data/hr_payroll.sqlite3");
  }
  // Stop and then Join, so no serving thread is still running when db_ and root_ are destroyed
  // after this; tests that never started a server skip it.
  void TearDown() override {
    if (server_) {
      server_->StopServer();
      server_->Join();
      server_.reset();
    }
  }

  void StartServer(int port) {
    server_ = std::make_unique<THrPayrollApiThread>(*db_, root_.root(), port);
    server_->Start();
    // Start returns before the socket is bound, so this polls listening() every 5 ms for up to 500
    // tries, about 2.5 seconds; the assert fails the test if the server never came up.
    for (int i = 0; i < 500 && !server_->listening(); ++i) std::this_thread::sleep_for(milliseconds(5));
    ASSERT_TRUE(server_->listening());
  }

  // Uses the server's port() rather than the one asked for, because the server may have moved to a
  // later port, as the fallback test shows.
  httplib::Client Client() { return httplib::Client("127.0.0.1", server_->port()); }

  testing::TempDir root_;
  std::unique_ptr<THrPayrollDB> db_;
  std::unique_ptr<THrPayrollApiThread> server_;
};

// The query string is ignored when matching, so all four paths get the page. The font is served
// under /fonts/ although it sits in ui/ on disk, and it gets a day-long cache lifetime, unlike the
// page.
TEST_F(ServerTest, ServesTheTwoStaticFilesWithTheirHeaders) {
  StartServer(testing::FreePort());
  auto client = Client();
  for (const char* path : {"/", "/index.html", "/index.html?v=2&x=y", "/?anything"}) {
    SCOPED_TRACE(path);
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<html>index</html>");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(res->get_header_value("Connection"), "close");
  }
  auto font = client.Get("/fonts/fontawesome.ttf");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->status, 200);
  EXPECT_EQ(font->body, std::string("\0\1font", 6));
  EXPECT_EQ(font->get_header_value("Content-Type"), "font/ttf");
  EXPECT_EQ(font->get_header_value("Cache-Control"), "public, max-age=86400");
}

// Only the exact static routes are served. The page's on-disk path, a different letter case, the
// font without /fonts/, a path climbing out of the root and other methods all get the same 404
// JSON reply.
TEST_F(ServerTest, AnythingElseGetsTheJsonNotAvailableReply) {
  StartServer(testing::FreePort());
  auto client = Client();
  const std::string not_available = R"({"ok":false,"error":"Requested action is not available."})";
  std::vector<std::pair<std::string, httplib::Result>> results;
  results.emplace_back("POST /", client.Post("/", "", "application/json"));
  results.emplace_back("HEAD /", client.Head("/"));
  results.emplace_back("GET /ui/index.html", client.Get("/ui/index.html"));
  results.emplace_back("GET /Index.html", client.Get("/Index.html"));
  results.emplace_back("GET /fontawesome.ttf", client.Get("/fontawesome.ttf"));
  results.emplace_back("GET /../data/hr_payroll.sqlite3", client.Get("/../data/hr_payroll.sqlite3"));
  results.emplace_back("DELETE /api/x", client.Delete("/api/x"));
  for (auto& [name, res] : results) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    // A HEAD reply carries no body, so only its status and headers are checked.
    if (name != "HEAD /") {
      EXPECT_EQ(res->body, not_available);
    }
  }
}

// With the index file gone, "/" gets a plain-text 404 rather than the JSON reply, which tells a
// missing file apart from an unknown route.
TEST_F(ServerTest, MissingIndexAnswersPlainNotFound) {
  std::filesystem::remove(root_ / "ui/index.html");
  StartServer(testing::FreePort());
  auto res = Client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "Not found");
}

// The test route throws on one path. The exception text, with its quotes and newline, comes back
// JSON-escaped in a 500 reply, and the next request still gets through.
TEST_F(ServerTest, ErrorInsideARouteAnswers500AndReleasesTheLock) {
  StartServer(testing::FreePort());
  server_->SetPayrollRoutesForTesting([](const ApiRequest& request, ApiReply& reply) {
    if (request.path == "/api/boom") throw std::runtime_error("disk \"full\"\nsorry");
    if (request.path == "/api/ok") {
      SendJSON(reply, R"({"ok":true})", 200);
      return true;
    }
    return false;
  });
  auto client = Client();
  auto boom = client.Post("/api/boom", "{}", "application/json");
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body, R"({"ok":false,"error":"disk \"full\"\nsorry"})");
  auto next = client.Post("/api/ok", "{}", "application/json");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(ServerTest, PayrollRequestsRunOneAtATimeWhileStaticFilesAreNotHeldUp) {
  StartServer(testing::FreePort());
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  // Each call counts how many route calls are inside at once and holds for 400 ms, so two
  // overlapping posts would raise max_inside to 2.
  server_->SetPayrollRoutesForTesting([&](const ApiRequest&, ApiReply& reply) {
    int now = ++inside;
    max_inside = std::max(max_inside.load(), now);
    std::this_thread::sleep_for(milliseconds(400));
    --inside;
    SendJSON(reply, R"({"ok":true})", 200);
    return true;
  });
  auto started = steady_clock::now();
  std::vector<std::thread> slow;
  for (int i = 0; i < 2; ++i)
    slow.emplace_back([&] {
      auto res = Client().Post("/api/slow", "{}", "application/json");
      EXPECT_TRUE(res && res->status == 200);
    });
  // The 100 ms pause lets both posts reach the server first, so the page request arrives while the
  // lock is already held.
  std::this_thread::sleep_for(milliseconds(100));
  auto static_started = steady_clock::now();
  auto page = Client().Get("/");
  auto static_took = steady_clock::now() - static_started;
  for (auto& t : slow) t.join();
  auto total = steady_clock::now() - started;

  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Worked numbers: two 400 ms holds in turn take at least 800 ms in all, while the page, asked
  // for at about 100 ms, must answer within 350 ms, before the first hold ends at about 400 ms.
  EXPECT_EQ(max_inside.load(), 1);               // never two routes at once
  EXPECT_GE(total, milliseconds(800));           // so the second waited for the first
  EXPECT_LT(static_took, milliseconds(350));     // the page did not wait for the lock
}

// A raw socket bound and listening on the preferred port forces the server onto a later one.
// SO_REUSEADDR lets that bind succeed even while an earlier socket on the port is still closing.
TEST_F(ServerTest, TakenPreferredPortFallsBackToTheNextAndTheProbeFindsIt) {
  int preferred = testing::FreePort();
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(preferred));
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(blocker, 4), 0);

  StartServer(preferred);
  // Only a higher port is required, not exactly the next one, and the manager must report the same
  // port as the thread.
  EXPECT_GT(server_->port(), preferred);
  EXPECT_EQ(server_->manager().port(), server_->port());
  // The blocker accepts too, so a probe starting at the preferred port finds it first; probing
  // from the port after it finds the engine.
  EXPECT_EQ(ProbeUrl(FrontEndUrl(preferred + 1), 500), FrontEndUrl(server_->port()));
  auto res = Client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The blocker stays open until here, so both the server's fallback and the probe run while the
  // preferred port is still taken.
  close(blocker);
}

// StopServer comes before Start: the thread must see the stop request and end without ever
// listening, so Join returns.
TEST_F(ServerTest, StopBeforeListeningEndsTheThread) {
  server_ = std::make_unique<THrPayrollApiThread>(*db_, root_.root(), testing::FreePort());
  server_->StopServer();
  server_->Start();
  server_->Join();
  EXPECT_FALSE(server_->listening());
}

}  // namespace
}  // namespace hrp
