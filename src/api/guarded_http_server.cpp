#include "api/guarded_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "api/reply.h"

namespace hrp {

const char* const kRequestUnreadable = "The request could not be read.";
const char* const kRequestTooLarge = "The request is too large.";
const char* const kRequestLineTooLong = "The request address is too long.";
const char* const kEncodingNotAccepted = "Compressed request bodies are not accepted.";
const char* const kHeadersTooLarge = "The request headers are too large.";
const char* const kRequestTooSlow = "The request took too long to arrive.";

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits in short slices so a stopping server ends the wait promptly.
constexpr milliseconds kPollSlice{100};
// One header line; the library's own ceiling, answered here as "headers too large".
constexpr size_t kMaxHeaderLine = 8192;

// What the library's error handler needs to know about the request on this connection thread.
struct ConnectionState {
  bool routed = false;     // a route handler produced the reply
  int refusal_status = 0;  // set when the stream refused the request
};
thread_local ConnectionState* current_connection = nullptr;

// The library parses requests through this stream, so every byte it reads is counted here: the
// request line, the head and the body each have a ceiling, and every wait has a deadline. The
// library's own socket stream has none of these (a request line or a chunked body could grow
// without bound, and a client trickling bytes could hold a worker for ever).
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(int sock, const TConnectionLimits& limits, const std::atomic<int>& listener,
                ConnectionState& state)
      : sock_(sock),
        limits_(limits),
        listener_(listener),
        state_(state),
        head_deadline_(Clock::now() + limits.head_deadline) {}

  // True once the first byte arrived within the first-byte time-out.
  bool WaitFirstByte() { return Wait(POLLIN, Clock::now() + limits_.first_byte_timeout); }

  bool is_readable() const override {
    return begin_ < end_ || const_cast<GuardedStream*>(this)->Wait(POLLIN, ReadDeadline());
  }
  bool is_writable() const override {
    return const_cast<GuardedStream*>(this)->Wait(POLLOUT, Clock::now() + limits_.io_timeout,
                                                  /*stop_ends_wait=*/false);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_ && (failed_ || !Fill())) return -1;
    size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      if (!is_writable()) return -1;
      ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return -1;
      }
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }
  using httplib::Stream::write;

 private:
  Clock::time_point ReadDeadline() const {
    return head_done_ ? Clock::now() + limits_.io_timeout : head_deadline_;
  }

  bool Wait(short events, Clock::time_point deadline, bool stop_ends_wait = true) {
    for (;;) {
      if (stop_ends_wait && listener_.load() == INVALID_SOCKET) return false;
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{sock_, events, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  bool Fill() {
    begin_ = end_ = 0;
    for (;;) {
      if (!Wait(POLLIN, ReadDeadline())) {
        if (listener_.load() != INVALID_SOCKET) state_.refusal_status = 408;
        return false;
      }
      ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      end_ = static_cast<size_t>(n);
      return Account();
    }
  }

  // Counts the new bytes against the ceilings. Past one, the bytes before it stay readable and
  // the read after them fails, so the library fails where the request broke the ceiling (in the
  // headers: 431 below; in the body: 413) rather than on the request line.
  bool Account() {
    size_t i = 0;
    for (; i < end_ && !head_done_; ++i) {
      const char c = buffer_[i];
      ++head_bytes_;
      ++line_bytes_;
      if (c == '\n') {
        if (line_bytes_ <= 2 && lines_ > 0) {
          head_done_ = true;  // the empty line that ends the head
        } else {
          ++lines_;
        }
        line_bytes_ = 0;
      }
      if (lines_ == 0 && line_bytes_ > limits_.max_request_line_bytes) {
        // The library would keep reading the line; answer while the client still listens.
        RefuseLongRequestLine();
        return false;
      }
      if (head_bytes_ > limits_.max_head_bytes || (lines_ > 0 && line_bytes_ > kMaxHeaderLine) ||
          lines_ > static_cast<size_t>(limits_.max_header_lines) + 1) {
        return StopAt(i, 431);
      }
    }
    // Room for chunk sizes and trailers on top of the body itself.
    const size_t body_room = limits_.max_body_bytes + limits_.max_head_bytes;
    if (body_bytes_ + (end_ - i) > body_room) return StopAt(i + (body_room - body_bytes_), 413);
    body_bytes_ += end_ - i;
    return true;
  }

  bool StopAt(size_t readable, int status) {
    state_.refusal_status = status;
    failed_ = true;
    end_ = readable;
    return end_ > begin_;
  }

  bool Fail() {
    failed_ = true;
    begin_ = end_ = 0;
    return false;
  }

  void RefuseLongRequestLine() {
    state_.refusal_status = 414;
    std::string body = ErrorJson(kRequestLineTooLong);
    std::string reply = std::string("HTTP/1.1 414 URI Too Long\r\n") +
                        "Content-Type: application/json; charset=utf-8\r\n"
                        "Cache-Control: no-cache\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    Fail();
    write(reply.data(), reply.size());
  }

  template <typename Getter>
  void Address(Getter getter, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (getter(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  const int sock_;
  const TConnectionLimits& limits_;
  const std::atomic<int>& listener_;
  ConnectionState& state_;
  const Clock::time_point head_deadline_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
  bool head_done_ = false;
  size_t head_bytes_ = 0;
  size_t line_bytes_ = 0;
  size_t lines_ = 0;  // complete lines of the head so far, the request line included
  size_t body_bytes_ = 0;
};

// Runs each accepted socket inline on the listener thread: admission decides there whether a
// connection thread is started. shutdown() waits for the connection threads, so nothing still
// uses the store when the server thread ends.
class AdmissionQueue : public httplib::TaskQueue {
 public:
  explicit AdmissionQueue(TGuardedHttpServer& server) : server_(server) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { server_.WaitForConnections(); }

 private:
  TGuardedHttpServer& server_;
};

void CloseSocket(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// Closing with unread request bytes makes the kernel reset the connection, and the client may
// lose the reply it has not read yet: send the end of the reply, then read what the client still
// sends (bounded) until it closes its side.
void CloseAfterReply(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  char sink[16 * 1024];
  for (size_t drained = 0; drained < 1024 * 1024;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(sock, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
  ::close(sock);
}

bool HasDataWaiting(int sock, milliseconds grace) {
  pollfd p{sock, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(grace.count())) > 0 && (p.revents & POLLIN);
}

std::string RefusalText(int status) {
  switch (status) {
    case 404:
    case 405:
      return "Requested action is not available.";
    case 408:
      return kRequestTooSlow;
    case 413:
      return kRequestTooLarge;
    case 414:
      return kRequestLineTooLong;
    case 415:
      return kEncodingNotAccepted;
    case 431:
      return kHeadersTooLarge;
    default:
      return kRequestUnreadable;
  }
}

}  // namespace

TGuardedHttpServer::TGuardedHttpServer(TConnectionLimits limits) : limits_(limits) {
  new_task_queue = [this] { return new AdmissionQueue(*this); };
  set_payload_max_length(limits_.max_body_bytes);
  set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.io_timeout).count());
  set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.io_timeout).count());
  // Refused before the body is read (and before a client waiting for "100 Continue" sends it):
  // a declared body past the limit, and compressed bodies, which the library would inflate
  // without any limit.
  auto refusal = [max = limits_.max_body_bytes](const httplib::Request& req) {
    if (req.has_header("Content-Length") && req.get_header_value<uint64_t>("Content-Length") > max)
      return 413;
    if (req.has_header("Content-Encoding") &&
        req.get_header_value("Content-Encoding") != "identity")
      return 415;
    return 0;
  };
  set_pre_routing_handler([refusal](const httplib::Request& req, httplib::Response& res) {
    const int status = refusal(req);
    if (status == 0) return HandlerResponse::Unhandled;
    res.status = status;
    return HandlerResponse::Handled;
  });
  set_expect_100_continue_handler([refusal](const httplib::Request& req, httplib::Response& res) {
    const int status = refusal(req);
    if (status == 0) return 100;
    res.status = status;
    return status;
  });
  // Replies the library makes itself (unreadable or refused requests) get the engine's JSON
  // envelope; replies of the routes pass through untouched.
  set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    ConnectionState* state = current_connection;
    if (state && state->routed) return HandlerResponse::Unhandled;
    if (state && state->refusal_status && res.status == 400) res.status = state->refusal_status;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(ErrorJson(RefusalText(res.status)), "application/json; charset=utf-8");
    return HandlerResponse::Handled;
  }));
}

void TGuardedHttpServer::Route(Handler handler) {
  auto marked = [handler = std::move(handler)](const httplib::Request& req,
                                               httplib::Response& res) {
    if (current_connection) current_connection->routed = true;
    handler(req, res);
  };
  Get(".*", marked);
  Post(".*", marked);
  Put(".*", marked);
  Delete(".*", marked);
  Patch(".*", marked);
  Options(".*", marked);
}

bool TGuardedHttpServer::BindWideBacklog(const std::string& host, int port) {
  if (!bind_to_port(host, port)) return false;
  ::listen(svr_sock_, limits_.listen_backlog);
  return true;
}

int TGuardedHttpServer::active_connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

void TGuardedHttpServer::WaitForConnections() {
  std::unique_lock<std::mutex> lock(mutex_);
  slot_free_.wait(lock, [this] { return active_ == 0; });
}

bool TGuardedHttpServer::process_and_close_socket(socket_t sock) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (active_ >= limits_.max_connections) {
    // A flood of idle connections must not keep a real request out: only a connection whose
    // request is already here waits for a slot, every other one is closed now.
    lock.unlock();
    if (!HasDataWaiting(sock, TakeGrace())) {
      CloseSocket(sock);
      return false;
    }
    lock.lock();
    const auto deadline = Clock::now() + limits_.first_byte_timeout;
    while (active_ >= limits_.max_connections && !Stopping() && Clock::now() < deadline)
      slot_free_.wait_for(lock, kPollSlice);
    if (active_ >= limits_.max_connections || Stopping()) {
      lock.unlock();
      CloseSocket(sock);
      return false;
    }
  }
  ++active_;
  lock.unlock();
  try {
    std::thread([this, sock] {
      Serve(sock);
      std::lock_guard<std::mutex> done(mutex_);
      --active_;
      slot_free_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the connection is dropped rather than served on the listener.
    CloseSocket(sock);
    std::lock_guard<std::mutex> done(mutex_);
    --active_;
    slot_free_.notify_all();
    return false;
  }
  return true;
}

// A client's request usually follows its connection within a millisecond or two, so a connection
// found silent at the cap gets a short grace. The grace comes out of a budget refilled each
// second: under a flood of silent connections it runs dry and they are closed without waiting,
// so the accept queue drains fast and real requests behind them are reached.
std::chrono::milliseconds TGuardedHttpServer::TakeGrace() {
  constexpr milliseconds kGrace{10};
  constexpr milliseconds kBudgetPerSecond{100};
  const auto now = Clock::now();
  if (now - grace_refilled_ >= std::chrono::seconds(1)) {
    grace_refilled_ = now;
    grace_left_ = kBudgetPerSecond;
  }
  if (grace_left_ < kGrace) return milliseconds(0);
  grace_left_ -= kGrace;
  return kGrace;
}

void TGuardedHttpServer::Serve(socket_t sock) {
  ConnectionState state;
  current_connection = &state;
  GuardedStream stream(sock, limits_, svr_sock_, state);
  if (!stream.WaitFirstByte()) {
    current_connection = nullptr;
    CloseSocket(sock);
    return;
  }
  bool closed = false;
  try {
    process_request(stream, /*close_connection=*/true, closed, nullptr);
  } catch (...) {
    // The library answers what it can; anything it throws past that only ends the connection.
  }
  current_connection = nullptr;
  CloseAfterReply(sock);
}

}  // namespace hrp
