// THrPayrollApiThread: the engine's HTTP front door. Owns the HTTP server, the API lock and the
// suite manager; listens on the first free port from the preferred one (16 tried) on every IPv4
// interface and routes each request: suite first, then the two static files, then the payroll
// routes under the API lock.
//
// Created by the entry point, started, stopped with StopServer and joined before the store is
// closed. Connection threads call DispatchRequest concurrently; how many there may be and how
// long an idle or oversized request may hold one is TGuardedHttpServer's business.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/api_types.h"
#include "api/guarded_http_server.h"
#include "api/payroll_routes.h"

namespace hrp {

class THrPayrollDB;
class TQuelvoManager;
struct TSuiteHost;

class THrPayrollApiThread {
 public:
  using RouteTable = std::function<bool(const ApiRequest&, ApiReply&)>;

  static constexpr int kPortAttempts = 16;

  THrPayrollApiThread(THrPayrollDB& db, std::string root_folder, uint16_t preferred_port);
  // Stops and joins the server, lets the suite hand over a staged update, frees the suite.
  ~THrPayrollApiThread();
  THrPayrollApiThread(const THrPayrollApiThread&) = delete;
  THrPayrollApiThread& operator=(const THrPayrollApiThread&) = delete;

  // Starts the server thread (Execute).
  void Start();
  // Makes a listening server stop; safe to call more than once and from any thread.
  void StopServer();
  // Waits for the server thread to end.
  void Join();

  // The port the server is bound to or about to try.
  uint16_t port() const { return port_.load(); }
  // True once the listening socket is open (until the thread ends).
  bool listening() const { return listening_.load(); }

  // The request handler: one request on its connection thread.
  void DispatchRequest(const ApiRequest& request, ApiReply& reply);

  TQuelvoManager& manager() { return *manager_; }

  // Replaces the connection limits (before Start; tests use small caps and short time-outs).
  void SetConnectionLimitsForTesting(const TConnectionLimits& limits);

  // Replaces the payroll route table (tests use slow or failing routes).
  void SetPayrollRoutesForTesting(RouteTable routes) { payroll_routes_ = std::move(routes); }

 private:
  void Execute();
  std::unique_ptr<TGuardedHttpServer> NewServer();
  // In-process access to the payroll side for the suite areas (each call takes the API lock).
  TSuiteHost MakeSuiteHost();

  TConnectionLimits connection_limits_;
  std::unique_ptr<TGuardedHttpServer> server_;  // guarded by server_mutex_
  std::mutex server_mutex_;
  THrPayrollDB& db_;
  std::mutex api_lock_;  // held for the whole of every payroll route
  const std::string root_folder_;
  std::atomic<uint16_t> port_;
  std::atomic<bool> listening_{false};
  std::atomic<bool> stop_requested_{false};
  std::unique_ptr<TQuelvoManager> manager_;
  PayrollContext payroll_context_;
  RouteTable payroll_routes_;
  std::thread thread_;
};

}  // namespace hrp
