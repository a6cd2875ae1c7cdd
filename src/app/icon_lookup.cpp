/*
 * Picks an icon path. It checks two fixed names under ui/ first, then the byte-smallest ".ico"
 * file in the executable folder, then the same in ui/. Folder texts go through WithSlash before
 * any path is joined.
 */
#include "app/icon_lookup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

namespace hrp {
namespace {

bool IsFile(const std::string& path) {
  // The error_code form returns false instead of throwing for a missing or unreadable path, and a
  // directory is not a regular file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool EndsWithIco(const std::string& name) {
  if (name.size() < 4) return false;
  // Only the last four characters are lowered, so "LOGO.ICO" matches and "a.icon" does not.
  std::string ending = name.substr(name.size() - 4);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".ico";
}

// The smallest-named "*.ico" regular file directly in `folder` (with its trailing '/').
std::optional<std::string> FirstIcoIn(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  // A listing error part-way through ends the scan, keeping whatever was found so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!EndsWithIco(name) || !IsFile(folder + name)) continue;
    if (!best || name < *best) best = name;
  }
  if (!best) return std::nullopt;
  return folder + *best;
}

std::string WithSlash(std::string folder) {
  // An empty folder text becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string FindIcon(const std::string& executable_folder, const std::string& root_folder) {
  const std::string exe = WithSlash(executable_folder);
  const std::string ui = WithSlash(root_folder) + "ui/";
  for (const char* named : {"app-icon.ico", "app-icon.png"}) {
    if (IsFile(ui + named)) return ui + named;
  }
  if (std::optional<std::string> loose = FirstIcoIn(exe)) return *loose;
  if (std::optional<std::string> in_ui = FirstIcoIn(ui)) return *in_ui;
  return "";
}

}  // namespace hrp
