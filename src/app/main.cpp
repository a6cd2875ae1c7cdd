// Entry point of hr-payroll-system: opens the store, starts the API server, shows the interface
// (or runs headless) and shuts down in order: server stopped, thread joined, store closed last.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "api/hr_payroll_api_thread.h"
#include "app/startup.h"
#include "app/window_host.h"
#include "db/hr_payroll_db.h"
#include "platform/stop_signal.h"
#include "suite/outbound/http_client.h"

int main(int argc, char** argv) {
  // Every connection is served on a thread of its own. By default the C library gives threads up
  // to eight malloc arenas per core, and each arena keeps what its threads freed, so after a busy
  // spell the engine stayed some 10 MB above its idle size. Two arenas keep freed memory shared
  // (and given back); the payroll routes run one at a time under the API lock anyway.
  mallopt(M_ARENA_MAX, 2);
  hrp::InitOutboundHttp();  // before any thread: the transfer library's global set-up
  // Before any thread exists, so every thread inherits the mask and only main sees the signals.
  hrp::platform::BlockStopSignals();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  hrp::CommandLine command_line = hrp::ParseCommandLine(args, std::getenv("QUELVO_HEADLESS"));
  if (!command_line.error.empty()) {
    std::cerr << command_line.error << std::endl;
    return 2;
  }

  std::string root = hrp::ExecutableFolder();
  if (!command_line.root.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(command_line.root, ec);
    std::filesystem::path absolute = std::filesystem::absolute(command_line.root, ec);
    if (ec || !std::filesystem::is_directory(absolute)) {
      std::cerr << "The folder " << command_line.root << " cannot be used as the root folder."
                << std::endl;
      return 2;
    }
    root = absolute.lexically_normal().string();
    if (root.back() != '/') root += '/';
  }
  if (chdir(root.c_str()) != 0) {
    std::cerr << "The folder " << root << " cannot be used as the root folder." << std::endl;
    return 2;
  }

  std::unique_ptr<hrp::THrPayrollDB> store;
  std::unique_ptr<hrp::THrPayrollApiThread> server;
  try {
    store = std::make_unique<hrp::THrPayrollDB>(root + "data/hr_payroll.sqlite3");
    server = std::make_unique<hrp::THrPayrollApiThread>(*store, root, command_line.port);
  } catch (const std::exception& error) {
    std::cerr << "The payroll engine could not start: " << error.what() << std::endl;
    return 1;
  }
  server->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  std::string url = hrp::FrontEndUrl(server->port());

  hrp::RunWindowHost(hrp::kWindowTitle, url, hrp::kWindowWidth, hrp::kWindowHeight,
                     command_line.headless,
                     {hrp::ExecutableFolder(), root, hrp::DisplayAvailable()});

  server->StopServer();
  server->Join();
  server.reset();
  store.reset();
  return 0;
}
