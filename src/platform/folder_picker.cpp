#include "platform/folder_picker.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace hrp::platform {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The dialogs print the chosen folder as their last line; toolkit warnings may come before it
// on the same joined output.
std::optional<std::string> ChosenFolder(const CapturedRun& run) {
  if (!run.started || run.timed_out || run.exit_code != 0) return std::nullopt;
  std::string_view output = TrimView(run.output);
  size_t line_start = output.find_last_of('\n');
  std::string_view last =
      TrimView(line_start == std::string_view::npos ? output : output.substr(line_start + 1));
  if (last.empty() || last.front() != '/') return std::nullopt;
  return std::string(last);
}

// The start folder as an absolute path, so it can never be read as an option.
std::string StartFolder(const std::string& initial_folder) {
  std::string_view trimmed = TrimView(initial_folder);
  if (trimmed.empty()) return "";
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(std::string(trimmed)), ec).lexically_normal();
  if (ec || !fs::is_directory(folder, ec)) return "";
  std::string text = folder.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> PickFolder(const std::string& title, const std::string& initial_folder,
                                      int timeout_ms) {
  const std::string start = StartFolder(initial_folder);

  std::vector<std::string> zenity = {"zenity", "--file-selection", "--directory",
                                     "--title=" + title};
  // A trailing separator makes zenity open the folder itself rather than select it in its parent.
  if (!start.empty()) zenity.push_back("--filename=" + (start == "/" ? start : start + "/"));
  CapturedRun run = RunCaptured(zenity, timeout_ms);
  if (run.started) return ChosenFolder(run);

  std::vector<std::string> kdialog = {"kdialog", "--title", title, "--getexistingdirectory"};
  if (!start.empty()) kdialog.push_back(start);
  return ChosenFolder(RunCaptured(kdialog, timeout_ms));
}

}  // namespace hrp::platform
