/*
 * Runs the engine's HTTP listener on a thread of its own and converts between the library's
 * request and response and the engine's ApiRequest and ApiReply. The constructor builds the suite
 * manager, wires the suite services to an in-process host and creates a first server. Start runs
 * Execute, which binds from the preferred port upward and builds a fresh server after each failed
 * bind. DispatchRequest offers each request to the suite manager first, then serves two static
 * files, then runs the payroll routes under api_lock_. server_ is swapped only under
 * server_mutex_, and StopServer, Execute and the destructor coordinate through stop_requested_ and
 * listening_.
 */
#include "api/hr_payroll_api_thread.h"

#include <httplib.h>
#include <sys/socket.h>

#include <exception>
#include <filesystem>

#include "api/guarded_http_server.h"
#include "api/reply.h"
#include "api/state_snapshot.h"
#include "api/suite_wiring.h"
#include "db/hr_payroll_db.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_host.h"

namespace hrp {
namespace {

constexpr const char* kAppSlug = "hr-payroll-system";
constexpr const char* kAppName = "HR & Payroll Management System";

// Ensures exactly one separator before the relative paths appended later, such as "ui/index.html";
// an empty folder becomes "/".
std::string TrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

ApiRequest FromHttplib(const httplib::Request& req) {
  ApiRequest out;
  out.method = req.method;
  out.path = req.path;
  // The raw query text is everything after the first '?', so "/api/x?no=7&kind=a" gives
  // "no=7&kind=a". The parsed params are copied into query separately.
  size_t q = req.target.find('?');
  if (q != std::string::npos) out.query_string = req.target.substr(q + 1);
  for (const auto& [name, value] : req.params) out.query.emplace(name, value);
  out.body = req.body;
  return out;
}

void ToHttplib(const ApiReply& reply, httplib::Response& res) {
  res.status = reply.status;
  // The server closes every connection after one reply and writes "Connection: close" itself.
  for (const auto& [name, value] : reply.headers)
    if (name != "Connection") res.set_header(name, value);
  // A file-backed reply is streamed by the library in pieces instead of being copied into the
  // body. The shared_ptr copy keeps the stream alive as long as the provider lambdas exist.
  if (reply.file) {
    std::shared_ptr<std::ifstream> file = reply.file;
    res.set_content_provider(
        reply.file_size, reply.content_type,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          // Each call seeks to the requested offset. Clearing the error flags first lets a stream
          // that hit end of file on an earlier call seek again. Reads are capped at the 64 KiB
          // stack buffer, so one call writes at most 65536 bytes.
          file->clear();
          file->seekg(static_cast<std::streamoff>(offset));
          size_t chunk = std::min(length, sizeof buffer);
          file->read(buffer, static_cast<std::streamsize>(chunk));
          std::streamsize got = file->gcount();
          // Nothing read means the file is shorter than the announced size or could not be read.
          // Returning false makes the library abandon the response.
          if (got <= 0) return false;
          return sink.write(buffer, static_cast<size_t>(got));
        },
        [file](bool) { file->close(); });
  } else {
    res.set_content(reply.body, reply.content_type.c_str());
  }
}

}  // namespace

THrPayrollApiThread::THrPayrollApiThread(THrPayrollDB& db, std::string root_folder,
                                         uint16_t preferred_port)
    : db_(db),
      root_folder_(TrailingSlash(std::move(root_folder))),
      port_(preferred_port),
      payroll_context_{db, root_folder_} {
  // The manager is created before WireSuiteServices and StartBackgroundThread use it. The server
  // is built last, once everything its handler reaches through this object is in place.
  manager_ = std::make_unique<TQuelvoManager>(kAppSlug, kAppName, root_folder_, preferred_port);
  // The table captures this and the context member. Replacing it through
  // SetPayrollRoutesForTesting swaps the whole payroll side while dispatch stays unchanged.
  payroll_routes_ = [this](const ApiRequest& request, ApiReply& reply) {
    return RunPayrollRoutes(payroll_context_, request, reply);
  };
  WireSuiteServices(*manager_, MakeSuiteHost());
  // The first vendor status check runs shortly after start-up.
  manager_->StartBackgroundThread();
  server_ = NewServer();
}

THrPayrollApiThread::~THrPayrollApiThread() {
  // The listener is stopped and its thread joined before the server object is freed. The manager
  // applies its staged update and is freed only after the server is gone.
  StopServer();
  Join();
  {
    std::lock_guard<std::mutex> lock(server_mutex_);
    server_.reset();
  }
  manager_->ApplyStagedUpdate();
  manager_.reset();
}

TSuiteHost THrPayrollApiThread::MakeSuiteHost() {
  TSuiteHost host;
  // Made absolute against the working directory at wiring time, so the suite side gets a path that
  // does not depend on a later directory change.
  host.database_path = std::filesystem::absolute(db_.path()).string();
  // Every host callback takes api_lock_, the same lock DispatchRequest holds around the payroll
  // routes. Suite work through these callbacks and payroll requests over HTTP therefore run one at
  // a time.
  host.with_store = [this](const std::function<void(THrPayrollDB&)>& work) {
    std::lock_guard<std::mutex> lock(api_lock_);
    work(db_);
  };
  host.build_state = [this] {
    std::lock_guard<std::mutex> lock(api_lock_);
    return BuildState(db_);
  };
  host.dispatch_payroll = [this](const std::string& method, const std::string& path,
                                 const std::string& body, std::string& reply_body) {
    ApiRequest request;
    request.method = method;
    // An empty path becomes "/", as in DispatchRequest. A request no route matches gets 404, and a
    // thrown standard exception gets 500 with its message. Only the status and body are handed
    // back.
    request.path = path.empty() ? "/" : path;
    request.body = body;
    ApiReply reply;
    try {
      std::lock_guard<std::mutex> lock(api_lock_);
      if (!payroll_routes_(request, reply))
        SendJSON(reply, ErrorJson("Requested action is not available."), 404);
    } catch (const std::exception& error) {
      SendJSON(reply, ErrorJson(error.what()), 500);
    }
    reply_body = reply.body;
    return reply.status;
  };
  return host;
}

std::unique_ptr<TGuardedHttpServer> THrPayrollApiThread::NewServer() {
  // Every accepted connection is served on a thread of its own, up to a cap; see
  // TGuardedHttpServer for how idle floods and oversized requests are turned away.
  auto server = std::make_unique<TGuardedHttpServer>(connection_limits_);
  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would let a second server
  // share a taken port and defeat the fallback to the next one.
  server->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Every method and path goes to one handler. It converts to the engine's types, dispatches, and
  // converts the reply back.
  server->Route([this](const httplib::Request& req, httplib::Response& res) {
    ApiRequest request = FromHttplib(req);
    ApiReply reply;
    DispatchRequest(request, reply);
    ToHttplib(reply, res);
  });
  return server;
}

void THrPayrollApiThread::SetConnectionLimitsForTesting(const TConnectionLimits& limits) {
  // The limits are stored before NewServer reads them. The existing server is replaced, so this
  // must happen before Start binds it.
  connection_limits_ = limits;
  std::lock_guard<std::mutex> lock(server_mutex_);
  server_ = NewServer();
}

void THrPayrollApiThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void THrPayrollApiThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void THrPayrollApiThread::StopServer() {
  // Set first so that Execute, which checks it before every port attempt and again before
  // listen_after_bind, does not start listening after this call.
  stop_requested_ = true;
  // Between bind and the start of listening the library ignores stop(); wait out that short
  // window so a stop is never lost.
  for (int waited_ms = 0; waited_ms < 2000; ++waited_ms) {
    {
      std::lock_guard<std::mutex> lock(server_mutex_);
      // Polls once a millisecond for about two seconds. It returns as soon as a running server has
      // been told to stop, or when Execute is not between bind and listen.
      if (server_ && server_->is_running()) {
        server_->stop();
        return;
      }
    }
    // listening_ false means either Execute has not bound yet, so stop_requested_ will keep it
    // from listening, or it has already finished.
    if (!listening_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void THrPayrollApiThread::Execute() {
  // Tries up to kPortAttempts ports starting from the preferred one. For example, if 8080 fails to
  // bind, 8081 is tried next with a freshly built server.
  for (int attempt = 0; attempt < kPortAttempts && !stop_requested_; ++attempt) {
    TGuardedHttpServer* server;
    {
      std::lock_guard<std::mutex> lock(server_mutex_);
      server = server_.get();
    }
    // port_ holds the port being tried, so port() reports it during the attempt. The manager is
    // told the port only after the bind succeeds.
    if (server->BindWideBacklog("0.0.0.0", port_.load())) {
      manager_->SetPort(port_.load());
      listening_ = true;
      // listening_ is raised before the stop check. A StopServer that sets its flag just after
      // this check keeps polling until is_running turns true, then stops the server. A successful
      // bind always ends Execute.
      if (!stop_requested_) server->listen_after_bind();
      listening_ = false;
      return;
    }
    // The failed server is destroyed under server_mutex_, so StopServer never reaches a server
    // that is being replaced.
    std::lock_guard<std::mutex> lock(server_mutex_);
    server_ = NewServer();
    port_ = static_cast<uint16_t>(port_.load() + 1);
  }
}

void THrPayrollApiThread::DispatchRequest(const ApiRequest& request, ApiReply& reply) {
  // The suite manager gets the first look at every request. A request it claims is answered with
  // no-cache and never reaches the static files or the payroll routes.
  if (manager_) {
    SuiteRequest suite_request{request.method, request.path, request.query_string, request.body};
    SuiteReply suite_reply;
    if (manager_->HandleRequest(suite_request, suite_reply)) {
      reply.status = suite_reply.status;
      reply.content_type = suite_reply.content_type;
      reply.headers = {{"Connection", "close"}, {"Cache-Control", "no-cache"}};
      reply.body = std::move(suite_reply.body);
      reply.sent = true;
      return;
    }
  }
  try {
    // The static files are served without api_lock_. The payroll routes receive the normalised
    // path, so an empty path is matched as "/".
    const std::string path = request.path.empty() ? "/" : request.path;
    if (request.method == "GET" && (path == "/" || path == "/index.html")) {
      SendFile(reply, root_folder_ + "ui/index.html", "text/html; charset=utf-8");
      return;
    }
    if (request.method == "GET" && path == "/fonts/fontawesome.ttf") {
      SendFile(reply, root_folder_ + "ui/fontawesome.ttf", "font/ttf");
      return;
    }
    // Held across route lookup and the handler, so payroll requests from all connection threads
    // run one at a time.
    std::lock_guard<std::mutex> lock(api_lock_);
    ApiRequest routed = request;
    routed.path = path;
    if (!payroll_routes_(routed, reply))
      SendJSON(reply, ErrorJson("Requested action is not available."), 404);
  } catch (const std::exception& error) {
    // A standard exception reports its own message with 500; any other thrown value gets a fixed
    // message.
    SendJSON(reply, ErrorJson(error.what()), 500);
  } catch (...) {
    SendJSON(reply, ErrorJson("Unexpected error."), 500);
  }
}

}  // namespace hrp
