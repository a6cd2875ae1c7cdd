/*
 * Runs a thread that polls a signalfd for SIGINT and SIGTERM and an eventfd used only to wake it
 * for exit. On the first stop signal it sets stopped_, makes stopped_fd_ readable from then on,
 * and runs on_stop_. WaitForLineOrStop polls stopped_fd_ alongside its input on any thread. The
 * destructor writes wake_fd_ and joins the thread before closing the descriptors that thread
 * polls.
 */
#include "platform/stop_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace hrp::platform {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Adds 1 to the eventfd counter. Nothing in this file reads the counter back, so the descriptor
// stays readable from then on.
void Signal(int event_fd) {
  uint64_t one = 1;
  while (write(event_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// poll() that goes on after an interruption.
int PollRetrying(pollfd* fds, nfds_t count) {
  for (;;) {
    int ready = poll(fds, count, -1);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

StopSignalWatcher::StopSignalWatcher(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
  sigset_t set = StopSet();
  // The watching thread inherits this mask; blocking again is harmless when main already did.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The signals are blocked first so that they queue for the signalfd instead of taking their
  // default action.
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopped_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal_fd_ < 0 || wake_fd_ < 0 || stopped_fd_ < 0) {
    std::string reason = std::strerror(errno);
    for (int fd : {signal_fd_, wake_fd_, stopped_fd_}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("Stop signals cannot be watched: " + reason);
  }
  // The thread is started only after every descriptor exists, so Watch never polls -1.
  thread_ = std::thread([this] { Watch(); });
}

StopSignalWatcher::~StopSignalWatcher() {
  Signal(wake_fd_);
  thread_.join();
  close(signal_fd_);
  close(wake_fd_);
  close(stopped_fd_);
}

void StopSignalWatcher::Watch() {
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (PollRetrying(fds, 2) < 0) return;
    // A wake request wins over a signal that arrives at the same moment.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    signalfd_siginfo info;
    // A short read, or EAGAIN from the non-blocking signalfd, goes back to polling.
    if (read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    stopped_.store(true);
    Signal(stopped_fd_);
    if (on_stop_) on_stop_();
    return;  // later signals stay pending; the engine is already on its way out
  }
}

StopSignalWatcher::Wake StopSignalWatcher::WaitForLineOrStop(int input_fd) {
  pollfd fds[2] = {{stopped_fd_, POLLIN, 0}, {input_fd, POLLIN, 0}};
  nfds_t count = input_fd >= 0 ? 2 : 1;
  for (;;) {
    if (stopped()) return Wake::kStop;
    if (PollRetrying(fds, count) < 0) {
      count = 1;  // an unusable input: only a stop signal can end the wait now
      continue;
    }
    if (fds[0].revents != 0) return Wake::kStop;
    // Bytes read without a newline are consumed and dropped, so a line split across reads returns
    // kLine only once the read holding its newline arrives.
    if (count < 2 || fds[1].revents == 0) continue;
    char buffer[256];
    ssize_t n = read(input_fd, buffer, sizeof buffer);
    if (n > 0) {
      if (std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr) return Wake::kLine;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      count = 1;  // end of input
    }
  }
}

}  // namespace hrp::platform
