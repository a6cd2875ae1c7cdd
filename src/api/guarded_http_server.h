// TGuardedHttpServer: the HTTP server the engine listens with, hardened against idle floods and
// oversized requests. It keeps the library's request parsing and routing but owns the connection
// side: how many connections are served at once, how long a silent connection may hold a worker,
// and how many bytes a request head and body may take on the wire.
//
// Admission (on the listener thread): up to `max_connections` connections are served at once,
// each on a thread of its own. Past the cap, a connection whose request has not arrived yet is
// closed at once (after a grace of a few milliseconds while no flood is on); one whose request is
// already waiting gets the next free slot (it waits up to the first-byte time-out for one). The
// listen backlog is widened, so bursts wait in the kernel.
//
// Owned by THrPayrollApiThread (one per listening attempt). Connection threads only read the
// limits (fixed at construction) and the admission counters (guarded by mutex_). stop() ends the
// waits of connections that are still reading their request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace hrp {

struct TConnectionLimits {
  int max_connections = 256;
  // A connection that sent nothing within this time is closed.
  std::chrono::milliseconds first_byte_timeout{5000};
  // The request line and headers must all arrive within this time (slow senders hold no worker
  // for ever), and every later read or write waits at most `io_timeout`.
  std::chrono::milliseconds head_deadline{30000};
  std::chrono::milliseconds io_timeout{30000};
  size_t max_request_line_bytes = 16 * 1024;
  size_t max_head_bytes = 64 * 1024;
  int max_header_lines = 128;
  size_t max_body_bytes = 64 * 1024 * 1024;
  int listen_backlog = 1024;
};

class TGuardedHttpServer : public httplib::Server {
 public:
  explicit TGuardedHttpServer(TConnectionLimits limits = {});
  ~TGuardedHttpServer() override = default;

  // Serves every method and path with one handler (the engine routes by itself).
  void Route(Handler handler);

  // bind_to_port, then widens the listen backlog the library opened with.
  bool BindWideBacklog(const std::string& host, int port);

  // Connections being served right now.
  int active_connections();

  const TConnectionLimits& limits() const { return limits_; }

  // Waits until every connection thread has ended (the task queue's shutdown).
  void WaitForConnections();

 private:
  // Called by the library on the listener thread for every accepted socket (the task queue runs
  // it inline); admits the connection or closes it.
  bool process_and_close_socket(socket_t sock) override;
  void Serve(socket_t sock);
  std::chrono::milliseconds TakeGrace();
  bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }

  const TConnectionLimits limits_;
  std::mutex mutex_;
  std::condition_variable slot_free_;
  int active_ = 0;  // guarded by mutex_
  // Listener thread only.
  std::chrono::steady_clock::time_point grace_refilled_;
  std::chrono::milliseconds grace_left_{0};
};

// Sentences of the refusals the server writes itself (the routes never see these requests).
extern const char* const kRequestUnreadable;    // 400
extern const char* const kRequestTooSlow;       // 408
extern const char* const kRequestTooLarge;      // 413
extern const char* const kRequestLineTooLong;   // 414
extern const char* const kEncodingNotAccepted;  // 415
extern const char* const kHeadersTooLarge;      // 431

}  // namespace hrp
