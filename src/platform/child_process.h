// Child processes for the Linux layer: started from an argument vector (never through a shell),
// so no text a user typed can change which program runs or what it receives. Children start with
// no signals blocked and SIGPIPE at its default, whatever the engine's threads have set.
//
// Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

namespace hrp::platform {

// Starts argv[0] (looked up on PATH) detached from this process: its own session, standard
// streams on /dev/null, reaped without waiting for it. Returns false when it could not start.
bool LaunchDetached(const std::vector<std::string>& argv);

// The outcome of one captured run.
struct CapturedRun {
  bool started = false;    // the program was found and began running
  bool timed_out = false;  // killed because the time limit passed
  int exit_code = -1;      // the exit status when it ended by itself; -1 otherwise
  std::string output;      // standard output and standard error as they were interleaved
};

// Runs argv[0] (looked up on PATH) with standard output and standard error joined into one pipe
// and standard input on /dev/null, reading the pipe while the child runs. When timeout_ms is
// above 0 and that many milliseconds pass, the child and everything in its process group are
// killed. Output beyond kMaxCapturedBytes is read and dropped so a chatty child never blocks.
CapturedRun RunCaptured(const std::vector<std::string>& argv, int timeout_ms);

inline constexpr size_t kMaxCapturedBytes = 8 * 1024 * 1024;

}  // namespace hrp::platform
