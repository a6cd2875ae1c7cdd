// Updates: the vendor update check that keeps the program current. It asks the vendor service
// for this application's manifest, refreshes the user-interface script when a newer one is
// published with a valid vendor signature, downloads a newer program in the background, stages
// it only when its SHA-256 matches the manifest, writes the hand-over script and tells the user
// a restart will apply it. ApplyStagedUpdate (TQuelvoManager) runs the script at restart.
//
// The check is the "update-check" step of the manager's status check, which runs one at a time.
// The update state fields change only under the manager lock; requests and downloads run outside
// it. Program downloads go over https only (plain http only to 127.0.0.1, for local test
// services).
#pragma once

#include <functional>
#include <string>

#include "suite/outbound/http_client.h"
#include "suite/outbound/update_script.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kShellScriptName = "quelvo-shell.js";
inline constexpr const char* kShellDownloadName = "quelvo-shell.tmp.js";

// 1 when a is newer than b, -1 when older, 0 when equal. Both are trimmed and lose one leading
// "v" or "V"; the first three "."-separated parts are compared as integers (a missing or
// non-numeric part counts as 0), so "v1.2" equals "1.2.0.5" and "1.10.0" is newer than "1.9.9".
int CompareVersions(const std::string& a, const std::string& b);

// What the check reaches besides the manager; tests shorten the limits and describe a program
// of their own instead of the test runner.
struct UpdateCheckOptions {
  HttpLimits limits;
  std::function<UpdateScriptPlan(const std::string& staged_path)> program_plan = CurrentProgramPlan;
};

// The update check (see the file comment). Every failure only changes the update status.
void RunUpdateCheck(TQuelvoManager& manager, const UpdateCheckOptions& options = {});

// updates/<slug>_<version>_<platform>.bin; characters of the version other than letters,
// digits, ".", "-" and "_" become "_" so a manifest can never name a path elsewhere.
std::string StagedProgramPath(const TQuelvoManager& manager, const std::string& version);

// https, or http to 127.0.0.1 only.
bool IsAllowedDownloadUrl(const std::string& url);

// SHA-256 of a file's bytes as 64 lower-case hexadecimal digits; empty when it cannot be read.
std::string FileSha256Hex(const std::string& path);

}  // namespace hrp
