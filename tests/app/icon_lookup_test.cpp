// Which icon the desktop windows get, for the layouts an installation can have.
#include "app/icon_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "test_support.h"

namespace hrp {
namespace {

// Paths start with "exe/" or "root/", the two folders made for every case under one temporary
// folder.
struct IconCase {
  const char* name;
  std::vector<std::string> files;    // under the temp folder: "exe/..." or "root/..."
  std::vector<std::string> folders;  // the same, made as folders
  std::string expected;              // relative to the temp folder; "" for no icon
};

TEST(FindIconTest, FollowsTheLookupOrder) {
  const std::vector<IconCase> cases = {
      {"no icon anywhere", {"exe/readme.txt", "root/ui/index.html"}, {}, ""},
      {"the named .ico wins over everything",
       {"root/ui/app-icon.ico", "root/ui/app-icon.png", "exe/a.ico", "root/ui/b.ico"},
       {},
       "root/ui/app-icon.ico"},
      {"the named .png comes next",
       {"root/ui/app-icon.png", "exe/a.ico", "root/ui/b.ico"},
       {},
       "root/ui/app-icon.png"},
      {"then an .ico beside the executable, by name, any letter case",
       {"exe/zeta.ico", "exe/Alpha.ICO", "root/ui/b.ico"},
       {},
       "exe/Alpha.ICO"},
      {"hidden files count", {"exe/.hidden.ico", "exe/main.ico"}, {}, "exe/.hidden.ico"},
      {"then an .ico in ui, by name",
       {"exe/notes.txt", "exe/icon.ico.bak", "root/ui/b.ico", "root/ui/a.ico"},
       {},
       "root/ui/a.ico"},
      {"folders named like icons do not count",
       {"root/ui/x.ico", "exe/a.ico"},
       {"root/ui/app-icon.ico", "root/ui/app-icon.png"},
       "exe/a.ico"},
      {"a folder ending in .ico beside the executable is skipped",
       {"root/ui/x.ico"},
       {"exe/dir.ico"},
       "root/ui/x.ico"},
      {"ui of the executable folder is not the root's ui", {"exe/ui/app-icon.ico"}, {}, ""},
  };
  // Each case gets a fresh TempDir, so files from one case cannot change the answer for the next.
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "exe");
    std::filesystem::create_directories(dir / "root/ui");
    for (const std::string& file : c.files) testing::WriteFile(dir / file, "icon");
    for (const std::string& folder : c.folders) std::filesystem::create_directories(dir / folder);
    // An empty expectation stays empty; joining it to dir would give the temporary folder itself
    // instead.
    std::string expected = c.expected.empty() ? "" : dir / c.expected;
    // The executable folder comes first, the root second; the root's ui folder is the one
    // searched.
    EXPECT_EQ(FindIcon(dir / "exe/", dir / "root/"), expected);
    // Folders given without their trailing '/' lead to the same file.
    EXPECT_EQ(FindIcon(dir / "exe", dir / "root"), expected);
  }
}

// With one folder for both: ui/c.ico is found alone, but once d.ico sits beside the executable it
// wins, as an .ico beside the executable comes before one in ui.
TEST(FindIconTest, RootAndExecutableFolderMayBeTheSame) {
  testing::TempDir dir;
  testing::WriteFile(dir / "ui/c.ico", "icon");
  EXPECT_EQ(FindIcon(dir.root(), dir.root()), dir / "ui/c.ico");
  testing::WriteFile(dir / "d.ico", "icon");
  EXPECT_EQ(FindIcon(dir.root(), dir.root()), dir / "d.ico");
}

// Folders that do not exist give an empty answer rather than an error.
TEST(FindIconTest, MissingFoldersGiveNoIcon) {
  testing::TempDir dir;
  EXPECT_EQ(FindIcon(dir / "no-such-exe/", dir / "no-such-root/"), "");
}

}  // namespace
}  // namespace hrp
