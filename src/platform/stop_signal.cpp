/*
 * Keeps SIGINT and SIGTERM blocked and collects them synchronously with sigwait. RequestShutdown
 * sends SIGTERM to the whole process, so the waiting thread receives it like an outside stop.
 */
#include "platform/stop_signal.h"

#include <signal.h>
#include <unistd.h>

namespace hrp::platform {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  sigset_t set = StopSet();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  return signal_number;
}

void RequestShutdown() { kill(getpid(), SIGTERM); }

}  // namespace hrp::platform
