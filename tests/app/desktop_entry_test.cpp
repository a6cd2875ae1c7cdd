// The desktop menu installer (packaging/install-desktop.sh), run into a temporary data folder:
// the entry starts the program on its root folder however odd the folder names are.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/child_process.h"
#include "test_support.h"

namespace hrp {
namespace {

// The installer script path, taken from the source tree given at build time.
const std::string kInstaller = std::string(HRP_SOURCE_DIR) + "/packaging/install-desktop.sh";

struct Installed {
  platform::CapturedRun run;
  std::string entry;  // the written desktop file, "" when none
};

// The script runs through env, with its data and home folders inside the temporary folder. Its
// arguments are the program, the root folder and the UI source, and its run time limit is 60000.
Installed Install(const testing::TempDir& dir, const std::string& program,
                  const std::string& root) {
  Installed installed;
  installed.run = platform::RunCaptured(
      {"/usr/bin/env", "XDG_DATA_HOME=" + dir / "share", "HOME=" + dir / "home", "/bin/sh",
       kInstaller, program, root, dir / "ui-source"},
      60000);
  // The entry stays "" when the script wrote no desktop file.
  std::string entry_path = dir / "share/applications/hr-payroll-system.desktop";
  if (std::filesystem::exists(entry_path)) installed.entry = testing::ReadFile(entry_path);
  return installed;
}

// The expected desktop file, fixed except for the Exec line and the Terminal value.
std::string EntryWith(const std::string& exec, const char* terminal) {
  return std::string(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Version=1.5\n"
             "Name=HR & Payroll Management System\n"
             "GenericName=Payroll\n"
             "Comment=Kenyan PAYE, SHA, NSSF, Housing Levy & Payslips\n"
             "Exec=") +
         exec +
         "\n"
         "Icon=hr-payroll-system\n"
         "Terminal=" +
         terminal +
         "\n"
         "Categories=Office;Finance;\n"
         "Keywords=payroll;payslip;PAYE;SHA;NSSF;HR;\n"
         "StartupNotify=true\n"
         "StartupWMClass=hr-payroll-system\n";
}

TEST(DesktopEntryTest, StartsTheProgramOnItsRootWithTheIconInstalled) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "ui-source");
  // Spaces, quotes, a dollar, a backtick, a backslash and a percent sign in the folder names.
  const std::string odd = "Pay roll \"2026\" $HOME `x` a\\b 100%";
  const std::string program = dir / (odd + "/hr-payroll-system");
  testing::WriteFile(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string root = dir / (odd + " data");

  Installed installed = Install(dir, program, root);
  ASSERT_EQ(installed.run.exit_code, 0) << installed.run.output;
  // Inside a quoted Exec argument, a quote, dollar, backtick or backslash gets a backslash. That
  // backslash is doubled again as the entry's string escape, and '%' is doubled as "%%".
  const std::string escaped = "Pay roll \\\\\"2026\\\\\" \\\\$HOME \\\\`x\\\\` a\\\\\\\\b 100%%";
  EXPECT_EQ(installed.entry, EntryWith("\"" + dir / (escaped + "/hr-payroll-system") +
                                           "\" --root \"" + dir / (escaped + " data") + "\"",
                                       "true"));
  // The installed icon must match the repository's icon byte for byte.
  EXPECT_EQ(testing::ReadFile(dir / "share/icons/hicolor/256x256/apps/hr-payroll-system.png"),
            testing::ReadFile(HRP_SOURCE_DIR "/ui/app-icon.png"));
  EXPECT_TRUE(std::filesystem::is_directory(root));
  // The installer creates the root, and its "ui" folder must resolve to the given UI source.
  EXPECT_TRUE(std::filesystem::equivalent(root + "/ui", dir / "ui-source"));

  // With the window library beside the program there is a window, so no terminal is opened.
  testing::WriteFile(dir / (odd + "/quelvo_webview.so"), "");
  installed = Install(dir, program, root);
  ASSERT_EQ(installed.run.exit_code, 0) << installed.run.output;
  EXPECT_NE(installed.entry.find("\nTerminal=false\n"), std::string::npos);
}

TEST(DesktopEntryTest, RefusesAProgramThatIsNotBuilt) {
  testing::TempDir dir;
  Installed installed = Install(dir, dir / "missing/hr-payroll-system", dir / "root");
  // A missing program gives exit code 1, a single message naming its path, and no desktop file.
  EXPECT_EQ(installed.run.exit_code, 1);
  EXPECT_EQ(installed.run.output, "The program " + dir / "missing/hr-payroll-system" +
                                      " does not exist or cannot be run; build it first (make "
                                      "build-release).\n");
  EXPECT_EQ(installed.entry, "");
}

}  // namespace
}  // namespace hrp
