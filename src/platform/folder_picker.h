// The desktop's folder dialog, for choosing where backup copies go: zenity when it is installed,
// else kdialog. Runs the dialog as a child process from an argument vector (no shell), bounded by
// a time limit so a dialog left open cannot hold a request for ever.
//
// Stateless; thread-safe. Blocks the calling thread while the dialog is open.
#pragma once

#include <optional>
#include <string>

namespace hrp::platform {

// Two minutes for the user to choose.
inline constexpr int kFolderPickerTimeoutMs = 120000;

// Shows the dialog titled `title`, opened at `initial_folder` when that names an existing folder
// (else at the dialog's own default place). Gives the chosen folder's absolute path; nothing when
// the user cancelled or closed it, the time ran out, no dialog program is installed, or what it
// printed is not an absolute path.
std::optional<std::string> PickFolder(const std::string& title, const std::string& initial_folder,
                                      int timeout_ms = kFolderPickerTimeoutMs);

}  // namespace hrp::platform
