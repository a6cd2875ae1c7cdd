// The update hand-over script: a small /bin/sh script, apply_update.sh in the updates folder,
// that replaces the running program with a verified staged one once the program has ended.
// Its steps, in this order: wait for the old process to end, keep the old program as ".bak",
// move the new program in and make it executable, start it, and remove the script itself.
//
// Written by the update check (updates.h) and started detached by ApplyStagedUpdate. Paths and
// arguments are written as single-quoted shell words, so no folder name can change what the
// script runs. Pure file writing; thread-safe for distinct folders.
#pragma once

#include <string>
#include <vector>

namespace hrp {

inline constexpr const char* kUpdateScriptName = "apply_update.sh";

// What the script swaps and restarts.
struct UpdateScriptPlan {
  std::string program_path;            // full path of the running program file
  std::string staged_path;             // the verified staged program
  long process_id = 0;                 // the running program's process, waited for first
  std::vector<std::string> arguments;  // given to the new program when it starts
};

// The running program: its file (/proc/self/exe), process id and command-line arguments.
UpdateScriptPlan CurrentProgramPlan(const std::string& staged_path);

// The script's text (LF line ends).
std::string UpdateScriptText(const UpdateScriptPlan& plan);

// Writes apply_update.sh into `updates_folder` (with a trailing "/") and gives its full path;
// empty when it could not be written.
std::string WriteUpdateScript(const std::string& updates_folder, const UpdateScriptPlan& plan);

// Quotes one word for /bin/sh: in single quotes, each "'" written as '\''.
std::string ShellQuote(const std::string& word);

}  // namespace hrp
