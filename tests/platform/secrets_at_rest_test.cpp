// Secrets at rest: sealing and opening with the per-user key, and refusing a key that other
// users could read or replace. Every test points XDG_CONFIG_HOME at a temporary folder.
#include "platform/secrets_at_rest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace hrp::platform {
namespace {

// Before each test, XDG_CONFIG_HOME points into a temporary directory, so every test starts with
// no key. After the test, the old value is restored, or the variable is unset if it had none.
class SecretsAtRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one differ, so whether it existed is kept apart from its
    // value.
    had_old_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_CONFIG_HOME", (config_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // The key's folder: the configured path joined with the app name given to SecretsAtRest.
  std::string Folder() const { return config_ / "config/hrp-test-app"; }
  std::string KeyFile() const { return Folder() + "/secrets.key"; }

  testing::TempDir config_;
  SecretsAtRest secrets_{"hrp-test-app"};
  bool had_old_ = false;
  std::string old_;
};

// Values include an empty one, an embedded NUL, non-ASCII text and 5000 bytes. Each must be marked
// protected and come back exactly.
TEST_F(SecretsAtRestTest, RoundTripsAnyValue) {
  for (std::string plain :
       {std::string("sk_live_1234567890"), std::string(""), std::string("Zürich ✓ \"quoted\""),
        std::string("a\0b", 3), std::string(5000, 'x')}) {
    SCOPED_TRACE(plain.substr(0, 20));
    SecretResult sealed = secrets_.Protect(plain);
    ASSERT_TRUE(sealed.ok) << sealed.error;
    EXPECT_TRUE(SecretsAtRest::IsProtected(sealed.value));
    // The sealed text must not contain the plain value. The empty value is found in any string, so
    // a \x01 byte is searched for in its place.
    EXPECT_EQ(sealed.value.find(plain.empty() ? "\x01" : plain), std::string::npos);
    SecretResult opened = secrets_.Unprotect(sealed.value);
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.value, plain);
  }
}

// First use writes a 32-byte key with mode 0600 in a folder with mode 0700. A second Protect must
// reuse that key rather than write a new one, so its bytes are unchanged.
TEST_F(SecretsAtRestTest, CreatesAPrivateKeyOnFirstUseAndReusesIt) {
  ASSERT_TRUE(secrets_.Protect("first").ok);
  struct stat folder {
  }, key{};
  ASSERT_EQ(stat(Folder().c_str(), &folder), 0);
  ASSERT_EQ(stat(KeyFile().c_str(), &key), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(key.st_size, 32);
  EXPECT_EQ(secrets_.KeyPath(), KeyFile());
  std::string key_bytes = testing::ReadFile(KeyFile());
  SecretResult second = secrets_.Protect("second");
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(testing::ReadFile(KeyFile()), key_bytes);
  // Only the key file is left behind: no temporary names.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
}

// Sealing the same value twice must give different results, so equal secrets cannot be spotted by
// comparing stored text.
TEST_F(SecretsAtRestTest, SealsTheSameValueDifferentlyEachTime) {
  SecretResult a = secrets_.Protect("same");
  SecretResult b = secrets_.Protect("same");
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.value, b.value);
}

// Unprotect hands back unmarked text as it is, and Protect returns an already sealed value
// unchanged rather than sealing it twice.
TEST_F(SecretsAtRestTest, PlainAndAlreadyProtectedValuesPassThrough) {
  SecretResult plain = secrets_.Unprotect("typed-by-hand");
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.value, "typed-by-hand");
  SecretResult sealed = secrets_.Protect("x");
  ASSERT_TRUE(sealed.ok);
  SecretResult again = secrets_.Protect(sealed.value);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value, sealed.value);
}

// A key readable by others (0644) is refused for both opening and sealing, with an exact message
// naming the file. Setting the file back to 0600 but the folder to 0755 is refused next, with a
// message naming the folder.
TEST_F(SecretsAtRestTest, RefusesAKeyOthersCanRead) {
  SecretResult sealed = secrets_.Protect("secret");
  ASSERT_TRUE(sealed.ok);
  ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
  SecretResult opened = secrets_.Unprotect(sealed.value);
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.value, "");
  EXPECT_EQ(opened.error, "The secrets key " + KeyFile() +
                              " must be a file private to this user (mode 0600); the key was not "
                              "used.");
  EXPECT_FALSE(secrets_.Protect("other").ok);
  ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
  ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
  opened = secrets_.Unprotect(sealed.value);
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.error, "The secrets key folder " + Folder() +
                              " must be a folder private to this user (mode 0700); the key was "
                              "not used.");
}

// A symbolic link at the key path is refused even though its target is a private 32-byte file, and
// the error only says the key could not be opened.
TEST_F(SecretsAtRestTest, RefusesAKeyThatIsALink) {
  testing::WriteFile(config_ / "elsewhere.key", std::string(32, 'k'));
  chmod((config_ / "elsewhere.key").c_str(), 0600);
  std::filesystem::create_directories(Folder());
  chmod(Folder().c_str(), 0700);
  ASSERT_EQ(symlink((config_ / "elsewhere.key").c_str(), KeyFile().c_str()), 0);
  SecretResult sealed = secrets_.Protect("secret");
  EXPECT_FALSE(sealed.ok);
  EXPECT_EQ(sealed.error, "The secrets key " + KeyFile() + " could not be opened.");
}

// A changed character and a marked value that is not base64 give the same unreadable message. With
// the key removed, the message changes. Protect then makes a new key, and that key cannot open the
// old value.
TEST_F(SecretsAtRestTest, RefusesATamperedValueOrAnotherKey) {
  SecretResult sealed = secrets_.Protect("secret");
  ASSERT_TRUE(sealed.ok);
  std::string tampered = sealed.value;
  // A character in the middle: near the end, base64 padding leaves low bits that decode to
  // nothing, so changing one of those would change no byte at all.
  char& middle = tampered[tampered.size() / 2];
  middle = middle == 'A' ? 'B' : 'A';
  const std::string unreadable = "A stored secret could not be opened with this user's key.";
  EXPECT_EQ(secrets_.Unprotect(tampered).error, unreadable);
  EXPECT_EQ(secrets_.Unprotect(std::string(kProtectedPrefix) + "not base64!").error, unreadable);
  std::filesystem::remove(KeyFile());
  EXPECT_EQ(secrets_.Unprotect(sealed.value).error,
            "No secrets key exists for this user account yet.");
  ASSERT_TRUE(secrets_.Protect("new key").ok);
  EXPECT_EQ(secrets_.Unprotect(sealed.value).error, unreadable);
}

// A relative XDG_CONFIG_HOME is ignored and the key goes under HOME/.config. HOME is restored by
// hand because TearDown only restores XDG_CONFIG_HOME.
TEST_F(SecretsAtRestTest, FallsBackToHomeConfigWhenXdgIsRelative) {
  testing::TempDir home;
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(secrets_.KeyPath(), home.path() + "/.config/hrp-test-app/secrets.key");
  EXPECT_TRUE(secrets_.Protect("x").ok);
  EXPECT_TRUE(std::filesystem::exists(home.path() + "/.config/hrp-test-app/secrets.key"));
  setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace hrp::platform
