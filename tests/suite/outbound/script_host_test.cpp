// The script host: captured runs as the suite callers see them (trimmed output, success only for
// exit code 0, a killed child reported as failed) and the browser opener's refusal rules, with a
// stand-in xdg-open on PATH that records the arguments it was given.
#include "suite/outbound/script_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace hrp {
namespace {

// 5000 lines on each of stdout and stderr show both streams are read without the child blocking.
// The expected start shows the streams interleaved line by line, with the leading blank line
// trimmed off.
TEST(ScriptHostTest, CapturesAChattyChildTrimmed) {
  std::string output;
  EXPECT_TRUE(RunCaptured("/bin/sh",
                          {"-c",
                           "echo '  '; i=0; while [ $i -lt 5000 ]; do echo out-$i; "
                           "echo err-$i >&2; i=$((i+1)); done; printf '\\n\\t '"},
                          60000, output));
  EXPECT_EQ(output.rfind("out-0\nerr-0\nout-1\n", 0), 0u);
  // "err-4999" is 8 characters, so nothing follows it: the trailing newline, tab and space were
  // trimmed.
  EXPECT_EQ(output.size() - output.rfind("err-4999"), 8u);  // ends on the last line, trimmed
}

// Output is captured whatever the exit code, and only 0 counts as success; 127 fails like any
// other code.
TEST(ScriptHostTest, SucceedsOnlyForExitCodeZero) {
  struct Case {
    int code;
    bool success;
  };
  for (Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{127, false}}) {
    SCOPED_TRACE(c.code);
    std::string output;
    EXPECT_EQ(
        RunCaptured("/bin/sh", {"-c", "echo said; exit " + std::to_string(c.code)}, 5000, output),
        c.success);
    EXPECT_EQ(output, "said");
  }
}

// The child is killed at the limit before it prints "never". Its earlier output is kept, and the
// run counts as failed.
TEST(ScriptHostTest, AChildKilledAtTheTimeLimitHasFailed) {
  std::string output;
  EXPECT_FALSE(RunCaptured("/bin/sh", {"-c", "echo partial; sleep 30; echo never"}, 300, output));
  EXPECT_EQ(output, "partial");
}

// A program that cannot be found empties the output, replacing "stale", and gives false.
TEST(ScriptHostTest, AProgramThatCannotStartFailsWithNoOutput) {
  std::string output = "stale";
  EXPECT_FALSE(RunCaptured("hrp-no-such-program", {}, 1000, output));
  EXPECT_EQ(output, "");
}

// printf is found through PATH, and each argument reaches it as one word. Spaces, $(...) and
// quotes stay literal.
TEST(ScriptHostTest, ArgumentsAreNeverParsedByAShell) {
  std::string output;
  ASSERT_TRUE(RunCaptured("printf", {"%s|", "a b", "$(id)", "'x'; rm -rf /"}, 5000, output));
  EXPECT_EQ(output, "a b|$(id)|'x'; rm -rf /|");
}

// Points PATH at a temporary bin folder, so only the fake xdg-open, once installed, can be found.
// TearDown puts the saved PATH back.
class BrowserLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // The fake writes its argument count and first argument, one per line, to out_/args. A test can
  // then check that the URL arrived as exactly one argument.
  void InstallFakeXdgOpen() {
    std::string script = bin_ / "xdg-open";
    testing::WriteFile(script,
                       "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + (out_ / "args") + "'\n");
    chmod(script.c_str(), 0755);
  }

  testing::TempDir bin_;
  testing::TempDir out_;
  std::string old_path_;
};

// URLs are accepted when they start with http or https in any case after trimming. Control
// characters, line breaks, quotes, a dollar sign or a back-tick inside are refused, and every
// refused URL also makes OpenBrowserUrl return kRefused.
TEST_F(BrowserLauncherTest, RefusesEachUnacceptedForm) {
  struct Case {
    const char* name;
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https", "https://example.com/pay?ref=1&x=2", true},
      {"http upper case, padded", "  HTTP://Example.com  ", true},
      {"not http", "file:///etc/passwd", false},
      {"no scheme", "example.com", false},
      {"javascript", "javascript:alert(1)", false},
      {"empty", "", false},
      {"control character", std::string("https://example.com/\x07x"), false},
      {"trailing control characters are trimmed", std::string("https://example.com/\x07"), true},
      {"line break inside", "https://example.com/a\nb", false},
      {"double quote", "https://example.com/\"x", false},
      {"dollar", "https://example.com/$HOME", false},
      {"single quote", "https://example.com/'x", false},
      {"back-tick", "https://example.com/`id`", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsOpenableBrowserUrl(c.url), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(OpenBrowserUrl(c.url), BrowserOpen::kRefused);
    }
  }
}

// The launcher is not waited for, so the test polls for the args file up to 500 times at 10 ms. A
// count of 1 shows the space, & and ; did not split the URL.
TEST_F(BrowserLauncherTest, PassesTheTrimmedUrlAsOneArgument) {
  InstallFakeXdgOpen();
  EXPECT_EQ(OpenBrowserUrl("  https://example.com/a b?x=1&y=2;z  "), BrowserOpen::kOpened);
  std::string args;
  for (int i = 0; i < 500 && args.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    args = testing::ReadFile(out_ / "args");
  }
  EXPECT_EQ(args, "1\nhttps://example.com/a b?x=1&y=2;z\n");
}

// With no xdg-open on PATH, the open is reported as kLaunchFailed.
TEST_F(BrowserLauncherTest, NoLauncherIsReportedAsAFailureNotAsOpened) {
  EXPECT_EQ(OpenBrowserUrl("https://example.com"), BrowserOpen::kLaunchFailed);
}

}  // namespace
}  // namespace hrp
