// A stand-in for an outside HTTP service (vendor service, messaging and payment providers, update
// downloads): listens on 127.0.0.1 on a port of its own choosing, records every request it gets
// and answers with replies the test scripted. Point the code under test at base_url(), usually
// through the service's environment override (see suite/outbound/service_urls.h).
//
// Replies are chosen in this order: the handler set with Handle(); else the oldest reply queued
// with ReplyOnce() for that method and path; else the standing reply set with Reply(); else 404
// with an empty body. A method of "*" matches any method. Paths are compared without the query.
//
// Thread-safe: requests are served on the server's own threads while the test reads the record.
// The destructor stops the server; replies still being delayed are cut short so it never hangs.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hrp::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // text after "?", empty when none
  httplib::Headers headers;
  std::string body;

  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
  // The first value of a header (names compare without regard to case), or empty.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  // Every value of a header, in the order received.
  std::vector<std::string> HeaderValues(const std::string& name) const {
    std::vector<std::string> values;
    auto range = headers.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    return values;
  }
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Time to wait before answering; a long delay stands for a server that never answers.
  std::chrono::milliseconds delay{0};

  static ScriptedReply Json(std::string body, int status = 200) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
  }
  static ScriptedReply Text(std::string body, int status = 200) {
    ScriptedReply reply = Json(std::move(body), status);
    reply.content_type = "text/plain";
    return reply;
  }
  static ScriptedReply Redirect(const std::string& location, int status = 302) {
    ScriptedReply reply;
    reply.status = status;
    reply.content_type = "text/plain";
    reply.headers.emplace_back("Location", location);
    return reply;
  }
  static ScriptedReply Silent(std::chrono::milliseconds how_long = std::chrono::seconds(60)) {
    ScriptedReply reply;
    reply.delay = how_long;
    return reply;
  }
};

class FakeHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  FakeHttpServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(2, 0);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    server_.Get(".*", serve);
    server_.Post(".*", serve);
    server_.Put(".*", serve);
    server_.Patch(".*", serve);
    server_.Delete(".*", serve);
    server_.Options(".*", serve);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake HTTP server could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop runs, so the destructor must not race ahead of it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FakeHttpServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" with no trailing "/".
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base_url() + path; }

  // The standing reply for a method and path, used every time until replaced.
  void Reply(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    standing_[{method, path}] = std::move(reply);
  }
  // A reply used once, before any standing reply; several queue up in order.
  void ReplyOnce(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[{method, path}].push_back(std::move(reply));
  }
  // A handler that decides every reply itself (it may run on several threads at once).
  void Handle(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  size_t request_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }
  // The latest request; raises when none has arrived.
  RecordedRequest last_request() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (requests_.empty()) throw std::logic_error("the fake server has received no request");
    return requests_.back();
  }
  // Waits until at least `count` requests have arrived; false on time-out.
  bool WaitForRequests(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  using Key = std::pair<std::string, std::string>;

  void Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    size_t question = req.target.find('?');
    if (question != std::string::npos) recorded.query = req.target.substr(question + 1);
    recorded.headers = req.headers;
    recorded.body = req.body;

    ScriptedReply reply;
    reply.status = 404;
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(recorded);
      handler = handler_;
      if (!handler && !TakeQueued(recorded, reply)) FindStanding(recorded, reply);
    }
    arrived_.notify_all();
    if (handler) reply = handler(recorded);

    if (reply.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, reply.delay, [this] { return stopping_; });
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
  }

  // Caller holds mutex_.
  bool TakeQueued(const RecordedRequest& request, ScriptedReply& reply) {
    for (const Key& key : {Key{request.method, request.path}, Key{"*", request.path}}) {
      auto it = queued_.find(key);
      if (it != queued_.end() && !it->second.empty()) {
        reply = std::move(it->second.front());
        it->second.pop_front();
        return true;
      }
    }
    return false;
  }
  // Caller holds mutex_.
  void FindStanding(const RecordedRequest& request, ScriptedReply& reply) {
    for (const Key& key : {Key{request.method, request.path}, Key{"*", request.path}}) {
      auto it = standing_.find(key);
      if (it != standing_.end()) {
        reply = it->second;
        return;
      }
    }
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::condition_variable wake_;
  bool stopping_ = false;                            // guarded by mutex_
  std::vector<RecordedRequest> requests_;            // guarded by mutex_
  std::map<Key, std::deque<ScriptedReply>> queued_;  // guarded by mutex_
  std::map<Key, ScriptedReply> standing_;            // guarded by mutex_
  Handler handler_;                                  // guarded by mutex_
};

}  // namespace hrp::testing
