// The update hand-over script: its text, and a real run by /bin/sh that swaps a program in a
// folder whose name needs quoting, in the written order.
#include "suite/outbound/update_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "suite/outbound/script_host.h"
#include "test_support.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// Checks the exact script. It polls the old process up to 150 times at 0.2 s, then moves the
// program aside as .bak. It moves the staged file in, or moves the backup back if that fails, runs
// chmod 755, starts the program in the background from its folder with quoted arguments, and
// deletes itself.
TEST(UpdateScriptTest, TextWaitsKeepsABackupMovesStartsAndRemovesItself) {
  UpdateScriptPlan plan;
  plan.program_path = "/opt/it's here/hr-payroll-system";
  plan.staged_path = "/opt/it's here/updates/hr-payroll-system_1.3.0_linux64.bin";
  plan.process_id = 4242;
  plan.arguments = {"--headless", "--root", "/srv/o'neil"};
  // A single quote inside a path is written as '\'' so the whole path stays one literal shell
  // word.
  const std::string program = "'/opt/it'\\''s here/hr-payroll-system'";
  const std::string backup = "'/opt/it'\\''s here/hr-payroll-system.bak'";
  EXPECT_EQ(UpdateScriptText(plan),
            "#!/bin/sh\n"
            "# Swaps in the verified update once the running program has ended, then starts it.\n"
            "i=0\n"
            "while kill -0 4242 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.2; i=$((i + 1)); "
            "done\n"
            "mv -f " +
                program + " " + backup +
                " >/dev/null 2>&1\n"
                "mv -f '/opt/it'\\''s here/updates/hr-payroll-system_1.3.0_linux64.bin' " +
                program + " >/dev/null || mv -f " + backup + " " + program +
                "\n"
                "chmod 755 " +
                program +
                "\n"
                "cd '/opt/it'\\''s here' && " +
                program +
                " '--headless' '--root' '/srv/o'\\''neil' </dev/null >/dev/null 2>&1 &\n"
                "rm -f \"$0\"\n");
}

// Every string is wrapped in single quotes. An embedded quote closes the quoting, adds an escaped
// quote and reopens it; nothing else is special inside.
TEST(UpdateScriptTest, ShellQuoteKeepsEveryCharacterLiteral) {
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("a b"), "'a b'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote("$(rm -rf x)`y`\"z\""), "'$(rm -rf x)`y`\"z\"'");
}

// The program path is read from /proc/self/exe and the process id from getpid.
TEST(UpdateScriptTest, CurrentProgramPlanDescribesThisProcess) {
  UpdateScriptPlan plan = CurrentProgramPlan("/tmp/staged.bin");
  EXPECT_EQ(plan.program_path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(plan.process_id, static_cast<long>(getpid()));
  EXPECT_EQ(plan.staged_path, "/tmp/staged.bin");
}

// The folder name holds a quote and a space, so the run works only if every path is quoted
// correctly.
TEST(UpdateScriptTest, RunSwapsTheProgramAfterTheOldProcessEnded) {
  testing::TempDir base;
  const std::string folder = base / "it's installed";
  const std::string marker = base / "started.txt";
  UpdateScriptPlan plan;
  plan.program_path = folder + "/hr-payroll-system";
  plan.staged_path = folder + "/updates/new.bin";
  plan.arguments = {"--headless", "two words"};
  testing::WriteFile(plan.program_path, "#!/bin/sh\necho old\n");
  testing::WriteFile(plan.staged_path,
                     "#!/bin/sh\nprintf '%s|' \"$(pwd)\" \"$@\" > '" + marker + "'\n");
  // The staged file is left without execute permission, so the script's chmod 755 is what makes it
  // runnable.
  fs::permissions(plan.staged_path, fs::perms::owner_read | fs::perms::owner_write);

  // The "old program": a child that ends a moment after the script starts.
  pid_t old_program = fork();
  // The child acts as the old program: it sleeps 600 ms, then calls _exit, which skips the exit
  // handlers inherited from the test binary.
  if (old_program == 0) {
    usleep(600 * 1000);
    _exit(0);
  }
  ASSERT_GT(old_program, 0);
  plan.process_id = old_program;
  std::atomic<bool> ended{false};
  // Reaping on a thread makes the process disappear once it ends. A zombie would still satisfy
  // kill -0 and keep the script waiting.
  std::thread reaper([&] {
    waitpid(old_program, nullptr, 0);
    ended = true;
  });

  // The folder is passed with its trailing slash, and the script is written inside it as
  // apply_update.sh.
  const std::string script = WriteUpdateScript(folder + "/updates/", plan);
  ASSERT_EQ(script, folder + "/updates/apply_update.sh");
  std::string output;
  EXPECT_TRUE(RunCaptured("/bin/sh", {script}, 20000, output)) << output;
  EXPECT_TRUE(ended);  // the swap waited for the old process
  reaper.join();

  // The new program starts in the background, so the test polls for its marker for up to 5 s. The
  // marker shows it ran in the program's folder with "two words" kept as one argument.
  for (int i = 0; i < 500 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::ReadFile(marker), folder + "|--headless|two words|");
  EXPECT_EQ(testing::ReadFile(plan.program_path + ".bak"), "#!/bin/sh\necho old\n");
  EXPECT_NE(fs::status(plan.program_path).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(plan.staged_path));
  EXPECT_FALSE(fs::exists(script));
}

// The staged file is missing and the process id matches no process. The wait ends at once, the
// move in fails and the backup is moved back.
TEST(UpdateScriptTest, FailedSwapPutsTheOldProgramBack) {
  testing::TempDir base;
  UpdateScriptPlan plan;
  plan.program_path = base / "hr-payroll-system";
  plan.staged_path = base / "updates/missing.bin";
  plan.process_id = 0x7ffffff0;  // no such process
  testing::WriteFile(plan.program_path, "old");
  fs::create_directories(base / "updates");
  const std::string script = WriteUpdateScript(base.root() + "updates/", plan);
  ASSERT_FALSE(script.empty());
  std::string output;
  // The run's result is ignored; only the program's contents are checked.
  RunCaptured("/bin/sh", {script}, 20000, output);
  EXPECT_EQ(testing::ReadFile(plan.program_path), "old");
}

// A folder that does not exist makes WriteUpdateScript return an empty path.
TEST(UpdateScriptTest, UnwritableFolderGivesNoScript) {
  testing::TempDir base;
  UpdateScriptPlan plan;
  plan.program_path = base / "p";
  plan.staged_path = base / "s";
  EXPECT_EQ(WriteUpdateScript(base / "missing/", plan), "");
}

}  // namespace
}  // namespace hrp
