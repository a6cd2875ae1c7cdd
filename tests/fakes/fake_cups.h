// Fake CUPS tools for tests: puts tests/fakes/cups (fake `lp` and `lpstat` shell programs) first
// on PATH and gives them a temporary folder where they record what they were asked and read what
// to answer. Restores PATH and removes the folder when it goes out of scope.
//
// One per test; not thread-safe (it changes the process environment, so create it before any
// thread that starts child processes).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace hrp::testing {

class FakeCups {
 public:
  FakeCups() {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    std::string bin = std::string(HRP_SOURCE_DIR) + "/tests/fakes/cups";
    setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    setenv("FAKE_CUPS_DIR", dir_.path().c_str(), 1);
  }
  ~FakeCups() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("FAKE_CUPS_DIR");
  }
  FakeCups(const FakeCups&) = delete;
  FakeCups& operator=(const FakeCups&) = delete;

  // What lpstat prints and how it ends.
  void SetLpstat(const std::string& output, int exit_code = 0) {
    WriteFile(dir_ / "lpstat-output", output);
    WriteFile(dir_ / "lpstat-exit", std::to_string(exit_code));
  }
  void SetLpstatDelaySeconds(int seconds) {
    WriteFile(dir_ / "lpstat-sleep", std::to_string(seconds));
  }
  // What lp prints and how it ends.
  void SetLp(const std::string& output, int exit_code = 0) {
    WriteFile(dir_ / "lp-output", output);
    WriteFile(dir_ / "lp-exit", std::to_string(exit_code));
  }

  bool lp_ran() const { return std::filesystem::exists(dir_ / "lp-args"); }
  std::vector<std::string> lp_args() const { return Lines(dir_ / "lp-args"); }
  // The job file's bytes, as lp found them.
  std::string lp_job() const { return ReadFile(dir_ / "lp-job"); }
  std::vector<std::string> lpstat_args() const { return Lines(dir_ / "lpstat-args"); }
  std::string lpstat_locale() const {
    std::vector<std::string> lines = Lines(dir_ / "lpstat-locale");
    return lines.empty() ? "" : lines[0];
  }

 private:
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_;
  std::string old_path_;
};

}  // namespace hrp::testing
