// Finds the icon the desktop window and the controller window show. The interface folder `ui`
// lives under the root folder (the executable folder unless --root moved it), while a loose icon
// may sit beside the executable itself, so both folders are given.
//
// Stateless and thread-safe; reads folder listings only.
#pragma once

#include <string>

namespace hrp {

// The first that exists, as a full path; the empty text when none does:
//   1. root + "ui/app-icon.ico"
//   2. root + "ui/app-icon.png"   (Linux desktops draw PNG icons; an .ico still wins)
//   3. the first "*.ico" file directly in the executable folder
//   4. the first "*.ico" file directly in root + "ui/"
// "First" is by byte order of the file names so the choice does not depend on how the file
// system lists a folder; the ".ico" ending is matched in any letter case, and hidden files
// count. Both folders are kept with a trailing '/'.
std::string FindIcon(const std::string& executable_folder, const std::string& root_folder);

}  // namespace hrp
