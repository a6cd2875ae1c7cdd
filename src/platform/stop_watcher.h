// Waits for the engine's stop signals (SIGINT, SIGTERM, RequestShutdown) on a thread of its own
// while the main thread is busy elsewhere: inside a desktop window's event loop, or reading the
// console. When a signal arrives the watcher runs a callback (which closes the window) and wakes
// every console wait, so a service manager's SIGTERM still ends in the normal shutdown order.
//
// BlockStopSignals must have run in main before any thread started, so the signals wait for the
// watcher instead of ending the process. Keep one watcher at a time. The owner creates and
// destroys it on one thread; stopped() and the waits may be used from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace hrp::platform {

class StopSignalWatcher {
 public:
  // Starts watching; on_stop runs once, on the watching thread, for the first stop signal.
  explicit StopSignalWatcher(std::function<void()> on_stop);
  // Wakes the watching thread and joins it. A signal that arrives later stays pending for the
  // next watcher or WaitForStopSignal.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  // True once a stop signal has arrived.
  bool stopped() const { return stopped_.load(); }

  enum class Wake { kLine, kStop };

  // Blocks until a whole line (up to Enter) can be read from input_fd, or a stop signal arrives.
  // The end of the input is no answer: after it only a stop signal ends the wait, so an engine
  // started without a terminal keeps serving until it is told to stop.
  Wake WaitForLineOrStop(int input_fd);

 private:
  void Watch();

  std::function<void()> on_stop_;
  std::atomic<bool> stopped_{false};
  int signal_fd_ = -1;   // reads SIGINT and SIGTERM
  int wake_fd_ = -1;     // tells the watching thread to end
  int stopped_fd_ = -1;  // readable for good once a stop signal arrived
  std::thread thread_;
};

}  // namespace hrp::platform
