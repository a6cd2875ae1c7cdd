// Thousands of idle connections: the engine keeps answering real requests while they are open,
// and drops the idle ones instead of giving each a thread for ever.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "http/engine_server.h"
#include "http/raw_client.h"

namespace hrp {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::EngineServer;

constexpr int kIdleConnections = 2000;

// The test process holds both ends of every connection: raise the descriptor limit, and say how
// many idle connections fit.
int IdleConnectionsThatFit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  rlim_t wanted = 2 * kIdleConnections + 1024;
  if (limit.rlim_cur < wanted) {
    // Raising the hard limit too works where the test runs as root (as in CI).
    rlimit raised{wanted, std::max(wanted, limit.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      limit.rlim_cur = std::min(wanted, limit.rlim_max);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  // Room for the engine's own descriptors and its capped connections.
  return static_cast<int>(std::min<rlim_t>(kIdleConnections, limit.rlim_cur - 700));
}

// True when the server has closed its side (end of stream or reset).
bool ClosedByServer(int sock) {
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char byte;
  return recv(sock, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST(ConnectionFloodTest, RequestsAreAnsweredWhileThousandsOfIdleConnectionsAreOpen) {
  const int count = IdleConnectionsThatFit();
  ASSERT_GE(count, 500) << "descriptor limit too low for this test";
  EngineServer engine;
  std::vector<int> idle;
  for (int i = 0; i < count; ++i) {
    int sock = testing::ConnectLoopback(engine.port(), /*blocking=*/false);
    ASSERT_GE(sock, 0) << "connection " << i;
    idle.push_back(sock);
  }

  const auto asked = steady_clock::now();
  httplib::Client client("127.0.0.1", engine.port());
  client.set_connection_timeout(30, 0);
  client.set_read_timeout(30, 0);
  // Past the cap a connection whose request has not arrived when the listener reaches it is
  // closed, and under this flood the client's own connection can be one of them (its write then
  // fails): a client that tries again is served, so the test allows a few attempts.
  auto state = client.Get("/api/state");
  for (int attempt = 1; !state && attempt < 5; ++attempt) {
    std::this_thread::sleep_for(milliseconds(200));
    state = client.Get("/api/state");
  }
  ASSERT_TRUE(state) << httplib::to_string(state.error());
  EXPECT_EQ(state->status, 200);
  auto unknown_payslip = client.Get("/api/payslip-view?no=SLP-2026-0001");
  ASSERT_TRUE(unknown_payslip);
  EXPECT_EQ(unknown_payslip->status, 404);
  // Recorded, not asserted: speed belongs to the load bench.
  RecordProperty(
      "answer_ms",
      static_cast<int>(
          std::chrono::duration_cast<milliseconds>(steady_clock::now() - asked).count()));

  // Every idle connection is closed by the server within a few first-byte time-outs.
  std::vector<bool> closed(idle.size(), false);
  size_t closed_count = 0;
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  while (closed_count < idle.size() && steady_clock::now() < deadline) {
    for (size_t i = 0; i < idle.size(); ++i) {
      if (!closed[i] && ClosedByServer(idle[i])) {
        closed[i] = true;
        ++closed_count;
      }
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(closed_count, idle.size());
  for (int sock : idle) close(sock);

  auto after = engine.Get("/api/state");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(ConnectionFloodTest, AtTheCapARequestAlreadySentWaitsForASlotAndAnIdleOneIsClosed) {
  TConnectionLimits limits;
  limits.max_connections = 2;
  limits.first_byte_timeout = milliseconds(1500);
  EngineServer engine(limits);
  // Two silent connections take both slots.
  int first = testing::ConnectLoopback(engine.port());
  int second = testing::ConnectLoopback(engine.port());
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  std::this_thread::sleep_for(milliseconds(200));

  // A third silent connection finds no slot and is closed at once.
  int third = testing::ConnectLoopback(engine.port());
  ASSERT_GE(third, 0);
  pollfd p{third, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(ClosedByServer(third));

  // A real request waits until a silent connection times out, then is answered.
  testing::RawReply reply =
      testing::SendRaw(engine.port(), "GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(ClosedByServer(first));
  EXPECT_TRUE(ClosedByServer(second));
  close(first);
  close(second);
  close(third);
}

}  // namespace
}  // namespace hrp
