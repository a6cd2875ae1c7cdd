/*
 * Offers places for backup copies. DetectDrives looks under HOME for the folders that desktop sync
 * clients create and returns each one it finds once, with the path a copy would take inside it.
 * PickBackupFolderReply opens the desktop folder dialog and turns its answer into a reply object.
 * Nothing is cached, so each call sees the folders as they are at that moment.
 */
#include "suite/backup/backup_destinations.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/folder_picker.h"
#include "suite/core/suite_request.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

constexpr char kPickerTitle[] =
    "Choose Backup Folder (Google Drive, OneDrive, Dropbox, USB or PC "
    "Folder)";

struct DriveCandidate {
  const char* label;
  const char* folder;  // under HOME
};

// The folders the common sync clients of the Linux desktop create in the home folder.
constexpr DriveCandidate kDriveCandidates[] = {
    {"Google Drive", "Google Drive"}, {"Google Drive", "GoogleDrive"}, {"Google Drive", "My Drive"},
    {"OneDrive", "OneDrive"},         {"Dropbox", "Dropbox"},          {"Nextcloud", "Nextcloud"},
    {"pCloud Drive", "pCloudDrive"},
};

// Drops one trailing "/" only and keeps a lone "/" as it is, so "/home/u/" becomes "/home/u".
std::string WithoutTrailingSeparator(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The folder a candidate really is, so a link to a folder already listed is not listed twice.
std::string Identity(const std::string& folder) {
  // When the folder cannot be resolved, for example because it is a dangling link, the text itself
  // serves as its identity. Lower-casing means two names that differ only in letter case count as
  // one folder.
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  return ToLowerAscii(ec ? folder : real.string());
}

}  // namespace

Json DetectDrives(const std::string& slug) {
  Json drives = Json::array();
  const char* home_value = std::getenv("HOME");
  // An unset HOME reads as empty and yields an empty array.
  std::string home = WithoutTrailingSeparator(Trim(home_value ? home_value : ""));
  if (home.empty()) return drives;
  std::vector<std::string> seen;
  for (const DriveCandidate& candidate : kDriveCandidates) {
    std::string folder = WithoutTrailingSeparator(Trim(home + "/" + candidate.folder));
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) continue;
    // Table order decides which label wins: when "GoogleDrive" is a link to "Google Drive", the
    // earlier entry is kept and the later one is skipped.
    std::string identity = Identity(folder);
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(identity);
    Json entry = Json::object();
    entry["name"] = candidate.label;
    entry["path"] = folder + "/" + kDriveBackupFolder + "/" + slug;
    entry["root"] = folder;
    drives.push_back(std::move(entry));
  }
  return drives;
}

Json PickBackupFolderReply(const Json& body) {
  std::optional<std::string> chosen =
      platform::PickFolder(kPickerTitle, Trim(TextMember(body, "initialPath")));
  Json reply = Json::object();
  // A blank answer from the dialog counts as a cancel, not as a chosen folder.
  if (chosen && !Trim(*chosen).empty()) {
    reply["ok"] = true;
    reply["path"] = Trim(*chosen);
  } else {
    reply["ok"] = false;
    reply["cancelled"] = true;
  }
  return reply;
}

}  // namespace hrp
