/*
 * Timed worker threads built on StopSignal, a mutex-guarded flag whose condition variable ends
 * every pending wait once it is set. TQuelvoBgThread waits once and then runs one job. The
 * scheduler thread wakes on each tick and asks SchedulerCadence which of the manager's checks are
 * due.
 */
#include "suite/core/suite_threads.h"

#include "suite/core/quelvo_manager.h"

namespace hrp {

bool StopSignal::WaitFor(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate catches a Stop() made before the wait began, and it also catches spurious
  // wake-ups.
  return wake_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignal::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  wake_.notify_all();
}

bool StopSignal::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

TQuelvoBgThread::TQuelvoBgThread(StopSignal& stop, std::chrono::milliseconds delay,
                                 std::function<void()> job) {
  thread_ = std::thread([this, &stop, delay, job = std::move(job)] {
    if (!stop.WaitFor(delay)) job();
    finished_ = true;
  });
}

TQuelvoBgThread::~TQuelvoBgThread() {
  if (thread_.joinable()) thread_.join();
}

SchedulerCadence::Due SchedulerCadence::Tick() {
  Due due;
  elapsed_ms_ += kTickMs;
  // Forty 500 ms ticks make 20000 ms, and every third backup check also brings the status check,
  // so the two checks fall due at 20 s and 60 s.
  if (elapsed_ms_ < kBackupCheckMs) return due;
  elapsed_ms_ = 0;
  due.backup_check = true;
  if (++checks_ >= kChecksPerStatusCheck) {
    checks_ = 0;
    due.status_check = true;
  }
  return due;
}

TQuelvoBackupSchedulerThread::TQuelvoBackupSchedulerThread(TQuelvoManager& manager)
    : manager_(manager), thread_([this] { Execute(); }) {}

TQuelvoBackupSchedulerThread::~TQuelvoBackupSchedulerThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TQuelvoBackupSchedulerThread::Execute() {
  SchedulerCadence cadence;
  while (!stop_.WaitFor(std::chrono::milliseconds(SchedulerCadence::kTickMs))) {
    SchedulerCadence::Due due = cadence.Tick();
    // Both checks guard themselves against errors; the loop must outlive any one failure.
    if (due.backup_check) manager_.RunScheduledBackupCheck();
    // Checked again so that a Terminate() arriving during the backup check does not start a status
    // check.
    if (due.status_check && !stop_.stopped()) manager_.RunStatusCheck();
  }
}

}  // namespace hrp
