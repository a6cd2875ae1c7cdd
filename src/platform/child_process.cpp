#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace hrp::platform {
namespace {

constexpr int kPollMs = 25;
constexpr size_t kReadPiece = 4096;

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// The engine blocks its stop signals in every thread and a child inherits that mask across exec;
// a child that cannot be stopped with SIGTERM would outlive every attempt to end it.
void ResetSignalsInChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Appends what the pipe holds right now; false once the writing ends are all closed.
bool ReadAvailable(int fd, std::string& output) {
  char buffer[kReadPiece];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t room = output.size() < kMaxCapturedBytes ? kMaxCapturedBytes - output.size() : 0;
      output.append(buffer, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

bool LaunchDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args = ArgvPointers(argv);
  // A pipe with close-on-exec tells the parent whether exec succeeded in the grandchild.
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return false;

  pid_t child = fork();
  if (child < 0) {
    close(status_pipe[0]);
    close(status_pipe[1]);
    return false;
  }
  if (child == 0) {
    // Double fork so the launched program is re-parented and never becomes our zombie.
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    ResetSignalsInChild();
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (devnull > 2) close(devnull);
    }
    execvp(args[0], args.data());
    int err = errno;
    (void)!write(status_pipe[1], &err, sizeof err);
    _exit(127);
  }
  close(status_pipe[1]);
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  ssize_t n;
  do {
    n = read(status_pipe[0], &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  close(status_pipe[0]);
  bool forked = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  return forked && n == 0;
}

CapturedRun RunCaptured(const std::vector<std::string>& argv, int timeout_ms) {
  CapturedRun run;
  if (argv.empty() || argv[0].empty()) return run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), 1);
  posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), 2);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(setup.attr(), &none);
  posix_spawnattr_setsigdefault(setup.attr(), &defaults);
  // Its own process group, so a time-out also ends whatever the child started.
  posix_spawnattr_setpgroup(setup.attr(), 0);
  posix_spawnattr_setflags(setup.attr(),
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args = ArgvPointers(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ) != 0)
    return run;
  run.started = true;
  write_end.Reset();
  fcntl(read_end.get(), F_SETFL, fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);

  const auto start = std::chrono::steady_clock::now();
  bool pipe_open = true;
  int wstatus = 0;
  for (;;) {
    if (pipe_open) {
      pollfd pfd{read_end.get(), POLLIN, 0};
      if (poll(&pfd, 1, kPollMs) > 0) pipe_open = ReadAvailable(read_end.get(), run.output);
    } else {
      usleep(kPollMs * 1000);
    }
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      run.started = false;
      return run;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    if (timeout_ms > 0 && elapsed > timeout_ms) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      run.timed_out = true;
      break;
    }
  }
  // A grandchild may still hold the pipe open: take only what is already there.
  if (pipe_open) ReadAvailable(read_end.get(), run.output);
  if (!run.timed_out && WIFEXITED(wstatus)) run.exit_code = WEXITSTATUS(wstatus);
  return run;
}

}  // namespace hrp::platform
