// Where backup copies can go besides the default folder: the synchronised drive folders found in
// the user's home folder (offered in the status document), and the desktop's folder dialog for
// choosing any other folder.
//
// Stateless; thread-safe. Reads HOME afresh at every call.
#pragma once

#include <string>

#include "suite/core/data_files.h"

namespace hrp {

// The label of the folder that holds each application's copies inside a drive folder.
inline constexpr char kDriveBackupFolder[] = "Quelvo Backups";

// One entry per sync folder found under HOME (Google Drive, OneDrive, Dropbox, Nextcloud,
// pCloud Drive), each folder once: {name, path, root}, where `path` is root + "/Quelvo Backups/"
// + slug. An empty array when HOME is unset or none of the folders exists.
Json DetectDrives(const std::string& slug);

// The reply of POST backup/pick-folder: {ok: true, path} when a folder was chosen, else
// {ok: false, cancelled: true}; status 200 either way.
Json PickBackupFolderReply(const Json& body);

}  // namespace hrp
