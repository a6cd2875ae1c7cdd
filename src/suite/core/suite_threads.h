// The suite's two kinds of worker thread: the one-shot background thread (TQuelvoBgThread: wait,
// then run one job, e.g. the status check 1200 ms after start-up or after "check for updates")
// and the backup scheduler (TQuelvoBackupSchedulerThread: every 500 ms; the backup check every
// 20 s and the status check every 60 s).
//
// Both are owned by TQuelvoManager and joined by its destructor, so neither can outlive the
// manager. Their waits end at once when they are told to stop; a job already running is waited
// for. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace hrp {

class TQuelvoManager;

// A stop flag threads can sleep on.
class StopSignal {
 public:
  // Sleeps for `duration` or until Stop(); true when stopped.
  bool WaitFor(std::chrono::milliseconds duration);
  void Stop();
  bool stopped() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

class TQuelvoBgThread {
 public:
  static constexpr std::chrono::milliseconds kStatusCheckDelay{1200};

  // Starts at once: waits `delay` (or until `stop`), then runs `job` unless stopped.
  TQuelvoBgThread(StopSignal& stop, std::chrono::milliseconds delay, std::function<void()> job);
  ~TQuelvoBgThread();  // joins
  TQuelvoBgThread(const TQuelvoBgThread&) = delete;
  TQuelvoBgThread& operator=(const TQuelvoBgThread&) = delete;

  bool finished() const { return finished_.load(); }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// When the scheduler's checks fall due, counted in 500 ms ticks.
class SchedulerCadence {
 public:
  static constexpr int kTickMs = 500;
  static constexpr int kBackupCheckMs = 20000;
  static constexpr int kChecksPerStatusCheck = 3;

  struct Due {
    bool backup_check = false;
    bool status_check = false;
  };
  // Adds one tick.
  Due Tick();

 private:
  int elapsed_ms_ = 0;
  int checks_ = 0;
};

class TQuelvoBackupSchedulerThread {
 public:
  // Starts running at once for this manager.
  explicit TQuelvoBackupSchedulerThread(TQuelvoManager& manager);
  // Terminates and waits (at most one tick plus a check in progress).
  ~TQuelvoBackupSchedulerThread();
  TQuelvoBackupSchedulerThread(const TQuelvoBackupSchedulerThread&) = delete;
  TQuelvoBackupSchedulerThread& operator=(const TQuelvoBackupSchedulerThread&) = delete;

  void Terminate() { stop_.Stop(); }

 private:
  void Execute();

  TQuelvoManager& manager_;
  StopSignal stop_;
  std::thread thread_;
};

}  // namespace hrp
