/*
 * Table-driven checks of the startup helpers: which arguments and environment values make the
 * engine headless, how the command line yields root, port or an error sentence, how a port is read
 * out of an address with a fallback, and how a probe finds a listening port near a given one. Each
 * table loop uses SCOPED_TRACE so a failure names its case, and the probe tests hold a real
 * loopback socket open while they run.
 */
#include "app/startup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_support.h"

namespace hrp {
namespace {

// Switches match after trimming white space and ignoring letter case; anything attached, as in
// "--headless=1", or any other spelling is not a switch.
TEST(HeadlessSwitchTest, RecognisesTheThreeSwitchesTrimmedAndInAnyCase) {
  struct Case {
    const char* argument;
    bool headless;
  } cases[] = {
      {"--headless", true},        {"  --HEADLESS  ", true}, {"--Headless-Server", true},
      {"\t--server-only\n", true}, {"--headless=1", false},  {"headless", false},
      {"--server", false},         {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(IsHeadlessSwitch(c.argument), c.headless);
  }
}

TEST(HeadlessSwitchTest, EnvironmentValueMustBeExactlyOne) {
  EXPECT_TRUE(IsHeadlessEnv("1"));
  EXPECT_FALSE(IsHeadlessEnv(" 1"));
  EXPECT_FALSE(IsHeadlessEnv("1 "));
  EXPECT_FALSE(IsHeadlessEnv("yes"));
  EXPECT_FALSE(IsHeadlessEnv("true"));
  EXPECT_FALSE(IsHeadlessEnv(""));
  EXPECT_FALSE(IsHeadlessEnv(nullptr));
}

// The second argument is the environment value; unknown arguments are skipped. Without switches
// the port defaults to 19019 and the root stays empty, and an environment value of "1" alone turns
// headless on.
TEST(CommandLineTest, ReadsSwitchesRootAndPortAndIgnoresTheRest) {
  CommandLine cl = ParseCommandLine({"--verbose", " --HEADLESS ", "--root", "/tmp/x", "--port",
                                     "20001", "whatever"},
                                    nullptr);
  EXPECT_TRUE(cl.error.empty());
  EXPECT_TRUE(cl.headless);
  EXPECT_EQ(cl.root, "/tmp/x");
  EXPECT_EQ(cl.port, 20001);

  CommandLine plain = ParseCommandLine({}, nullptr);
  EXPECT_FALSE(plain.headless);
  EXPECT_EQ(plain.port, 19019);
  EXPECT_TRUE(plain.root.empty());

  EXPECT_TRUE(ParseCommandLine({}, "1").headless);
}

// Each refusal fills error with this exact sentence; a missing value, zero, 70000 and a non-number
// are told apart only as shown here.
TEST(CommandLineTest, RefusesUnusableOptionValues) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--port"}, "The option --port needs a value."},
      {{"--root"}, "The option --root needs a value."},
      {{"--port", "0"}, "The option --port needs a port number from 1 to 65535."},
      {{"--port", "70000"}, "The option --port needs a port number from 1 to 65535."},
      {{"--port", "abc"}, "The option --port needs a port number from 1 to 65535."},
      {{"--root", ""}, "The option --root needs a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ParseCommandLine(c.args, nullptr).error, c.error);
  }
}

// 19000 is the fallback for a missing, empty, zero, too large or non-numeric port; spaces around
// the number are accepted, so " 65535 " gives 65535.
TEST(ExtractPortTest, FallsBackWhenThePortIsMissingOrOutOfRange) {
  struct Case {
    const char* url;
    int port;
  } cases[] = {
      {"http://127.0.0.1:19019/", 19019},
      {"http://127.0.0.1:20000", 20000},
      {"127.0.0.1:8080/x/y", 8080},
      {"http://127.0.0.1: 65535 /", 65535},
      {"http://127.0.0.1/", 19000},
      {"http://127.0.0.1:0/", 19000},
      {"http://127.0.0.1:70000/", 19000},
      {"http://127.0.0.1:abc/", 19000},
      {"http://127.0.0.1:/", 19000},
      {"", 19000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ExtractPort(c.url, 19000), c.port);
  }
}

// Holds a listening socket on 127.0.0.1 for the test's lifetime.
class Listener {
 public:
  // ok_ stays false when bind or listen fails, for instance when the port is already taken.
  explicit Listener(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0;
  }
  ~Listener() { close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// Only base plus 3 has a listener; the probe, given 400 ms, must step up from base and return the
// address of that port.
TEST(ProbeUrlTest, FindsTheFirstAcceptingPortWithinSixteen) {
  int base = testing::FreePort();
  Listener listener(base + 3);
  ASSERT_TRUE(listener.ok());
  EXPECT_EQ(ProbeUrl(FrontEndUrl(base), 400), FrontEndUrl(base + 3));
}

// With no listener in reach the address comes back unchanged, its "/custom" path included.
TEST(ProbeUrlTest, ReturnsTheUrlUnchangedWhenNothingListens) {
  int base = testing::FreePort();
  std::string url = "http://127.0.0.1:" + std::to_string(base) + "/custom";
  EXPECT_EQ(ProbeUrl(url, 120), url);
}

}  // namespace
}  // namespace hrp
