#include "suite/outbound/update_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hrp {
namespace {

// How long the script waits for the old program to end before swapping anyway: a stop with a
// backup or a check in progress takes a few seconds, never this long.
constexpr int kWaitRounds = 150;  // of 0.2 s each

std::vector<std::string> CurrentArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::vector<std::string> words;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!words.empty()) words.erase(words.begin());  // the program's own name
  return words;
}

}  // namespace

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

UpdateScriptPlan CurrentProgramPlan(const std::string& staged_path) {
  UpdateScriptPlan plan;
  std::error_code ec;
  plan.program_path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  plan.staged_path = staged_path;
  plan.process_id = static_cast<long>(getpid());
  plan.arguments = CurrentArguments();
  return plan;
}

std::string UpdateScriptText(const UpdateScriptPlan& plan) {
  const std::string program = ShellQuote(plan.program_path);
  const std::string folder =
      ShellQuote(std::filesystem::path(plan.program_path).parent_path().string());
  std::string start = program;
  for (const std::string& argument : plan.arguments) start += " " + ShellQuote(argument);

  std::string text;
  text += "#!/bin/sh\n";
  text += "# Swaps in the verified update once the running program has ended, then starts it.\n";
  text += "i=0\n";
  text += "while kill -0 " + std::to_string(plan.process_id) + " 2>/dev/null && [ \"$i\" -lt " +
          std::to_string(kWaitRounds) + " ]; do sleep 0.2; i=$((i + 1)); done\n";
  text += "mv -f " + program + " " + ShellQuote(plan.program_path + ".bak") + " >/dev/null 2>&1\n";
  // A swap that fails puts the old program back, so there is always a program to start.
  text += "mv -f " + ShellQuote(plan.staged_path) + " " + program + " >/dev/null || mv -f " +
          ShellQuote(plan.program_path + ".bak") + " " + program + "\n";
  text += "chmod 755 " + program + "\n";
  text += "cd " + folder + " && " + start + " </dev/null >/dev/null 2>&1 &\n";
  text += "rm -f \"$0\"\n";
  return text;
}

std::string WriteUpdateScript(const std::string& updates_folder, const UpdateScriptPlan& plan) {
  const std::string path = updates_folder + kUpdateScriptName;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << UpdateScriptText(plan);
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      return "";
    }
  }
  chmod(path.c_str(), 0700);
  return path;
}

}  // namespace hrp
