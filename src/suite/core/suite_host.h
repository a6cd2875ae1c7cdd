// TSuiteHost: what the engine offers the suite areas besides the manager — in-process access to
// the payroll side. Filled by the API server thread, which owns both the store and the API lock.
//
// The functions are safe to call from any suite thread; each takes the API lock itself, so a
// caller must not hold the manager lock while calling them (no request holds both locks).
#pragma once

#include <functional>
#include <string>

namespace hrp {

class THrPayrollDB;

struct TSuiteHost {
  // Full path of the live payroll database file.
  std::string database_path;
  // Runs `work` with the payroll store while holding the API lock, so no payroll route runs
  // meanwhile (backup snapshot and restore, sync export).
  std::function<void(const std::function<void(THrPayrollDB&)>& work)> with_store;
  // The state snapshot document as JSON text, built in process under the API lock.
  std::function<std::string()> build_state;
  // Runs one payroll request in process (as the payroll route table would answer it over HTTP)
  // and gives its status code; `reply_body` receives the JSON reply. Used by sync replay.
  std::function<int(const std::string& method, const std::string& path, const std::string& body,
                    std::string& reply_body)>
      dispatch_payroll;
};

}  // namespace hrp
