// The suite data files: what reads as absent, the written form, writes that fail part-way, and
// credential members kept encrypted at rest.
#include "suite/core/data_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "suite/core/quelvo_manager.h"
#include "test_support.h"

namespace hrp {
namespace {

// Missing, empty, malformed, cut-off and wrong-kind files all give no value; only a whole object
// or array of the asked kind is returned, and surrounding spaces are accepted.
TEST(ReadJsonFileTest, AnythingButTheExpectedKindReadsAsAbsent) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    JsonKind kind;
    bool present;
  };
  const Case cases[] = {
      {"missing", nullptr, JsonKind::kObject, false},
      {"empty", "", JsonKind::kObject, false},
      {"not json", "enabled: true", JsonKind::kObject, false},
      {"cut off half way", "{\"enabled\": tr", JsonKind::kObject, false},
      {"array wanted object", "[1]", JsonKind::kObject, false},
      {"object wanted array", "{}", JsonKind::kArray, false},
      {"number", "12", JsonKind::kArray, false},
      {"object", " {\"a\":1} ", JsonKind::kObject, true},
      {"array", "[]", JsonKind::kArray, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "file.json";
    // remove reports a missing file by returning false, so clearing the previous case's file never
    // throws.
    std::filesystem::remove(path);
    if (c.content) testing::WriteFile(path, c.content);
    EXPECT_EQ(ReadJsonFile(path, c.kind).has_value(), c.present);
  }
}

TEST(WriteJsonFileTest, WritesIndentedJsonAndCreatesTheFolder) {
  testing::TempDir dir;
  std::string path = dir / "data/quelvo_test.json";
  Json value = Json::object();
  value["b"] = 1;
  value["a"] = Json::array({"x"});
  std::string error;
  ASSERT_TRUE(WriteJsonFile(path, value, &error)) << error;
  // Members keep the order they were set in (b before a), indentation is two spaces, and there is
  // no trailing newline.
  EXPECT_EQ(testing::ReadFile(path), "{\n  \"b\": 1,\n  \"a\": [\n    \"x\"\n  ]\n}");
  // The data folder holds exactly one entry, so no working file is left beside the result.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "data"), {}), 1);
}

// A full disk in the middle of a write: the old file must survive whole, because a half-written
// staff access file would read as absent and switch staff access off.
TEST(WriteJsonFileTest, AWriteThatFailsPartWayLeavesTheOldFileIntact) {
  testing::TempDir dir;
  std::string path = dir / "quelvo_rbac.json";
  ASSERT_TRUE(WriteJsonFile(path, Json{{"enabled", true}}));
  const std::string before = testing::ReadFile(path);

  Json big = Json::object();
  big["enabled"] = false;
  // The 256 KB padding far exceeds the 4096-byte limit set below, so the write has to stop
  // part-way.
  big["padding"] = std::string(256 * 1024, 'x');
  rlimit old_limit{};
  // RLIMIT_FSIZE makes writes past the limit fail. By default that also raises SIGXFSZ, which
  // would kill the test process, so the signal is ignored for the duration.
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool written = WriteJsonFile(path, big, &error);
  // The limit and handler are restored at once so later writes in this process are not cut short.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error,
            "Could not save quelvo_rbac.json. Please check that the disk has free space and the "
            "data folder can be written.");
  EXPECT_EQ(testing::ReadFile(path), before);
  // The folder still holds only the original file, so the failed write left no partial file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteJsonFileTest, AFolderThatCannotBeWrittenFailsWithASentence) {
  testing::TempDir dir;
  // A plain file named data blocks creating the folder, so the write fails on the folder rather
  // than the file.
  testing::WriteFile(dir / "data", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(WriteJsonFile(dir / "data/quelvo_x.json", Json::object(), &error));
  EXPECT_EQ(error,
            "Could not save quelvo_x.json. Please check that the disk has free space and the data "
            "folder can be written.");
}

// XDG_CONFIG_HOME points into a temp folder, so the key used for protected values lives there. In
// members_, provider, marked true, is the member whose value is JSON (an object here), while
// apiKey, marked false, holds a string.
class SecretMembersTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", (config_ / "config").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  testing::TempDir config_;
  testing::TempDir root_;
  const std::vector<SecretMember> members_ = {{"apiKey", false}, {"provider", true}};
};

TEST_F(SecretMembersTest, PlainValuesAreAcceptedAndProtectedAtTheNextSave) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  testing::WriteFile(manager.DataFilePath("quelvo_integrations.json"),
                     R"({"apiKey":"plain-key","provider":{"token":"abc"},"mode":"live"})");

  // The manager's lock is held around the data-file calls; being recursive, it lets the manager
  // take it again on this thread.
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  std::optional<Json> loaded =
      manager.LoadDataFile("quelvo_integrations.json", JsonKind::kObject, members_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["apiKey"], "plain-key");
  EXPECT_EQ((*loaded)["provider"]["token"], "abc");

  std::string error;
  ASSERT_TRUE(manager.SaveDataFile("quelvo_integrations.json", *loaded, members_, &error)) << error;
  std::string on_disk = testing::ReadFile(manager.DataFilePath("quelvo_integrations.json"));
  EXPECT_EQ(on_disk.find("plain-key"), std::string::npos);
  EXPECT_EQ(on_disk.find("abc"), std::string::npos);
  // A member not in the list stays readable in the indented form.
  EXPECT_NE(on_disk.find("\"mode\": \"live\""), std::string::npos);
  Json raw = Json::parse(on_disk);
  // Each listed member is stored as one protected string, even provider, whose plain value is an
  // object.
  EXPECT_TRUE(platform::SecretsAtRest::IsProtected(raw["apiKey"].get<std::string>()));
  EXPECT_TRUE(platform::SecretsAtRest::IsProtected(raw["provider"].get<std::string>()));

  std::optional<Json> again =
      manager.LoadDataFile("quelvo_integrations.json", JsonKind::kObject, members_);
  ASSERT_TRUE(again);
  // Loading the protected file gives back exactly the values that were saved.
  EXPECT_EQ(*again, *loaded);
}

TEST_F(SecretMembersTest, AnUnusableKeyStopsTheSaveInsteadOfWritingInTheClear) {
  TQuelvoManager manager("hr-payroll-system", "HR", root_.root(), 19019);
  std::filesystem::create_directories(config_ / "config/hr-payroll-system");
  // 0755 lets other users read the config folder, so the key folder is refused and nothing is
  // written.
  chmod((config_ / "config/hr-payroll-system").c_str(), 0755);
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  std::string error;
  EXPECT_FALSE(
      manager.SaveDataFile("quelvo_integrations.json", Json{{"apiKey", "k"}}, members_, &error));
  EXPECT_NE(error.find("must be a folder private to this user"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(manager.DataFilePath("quelvo_integrations.json")));
}

TEST_F(SecretMembersTest, AValueThatCannotBeOpenedReadsAsEmpty) {
  platform::SecretsAtRest secrets("hr-payroll-system");
  Json object = Json::object();
  // Each value carries the protected prefix, but the text after it cannot be opened.
  object["apiKey"] = std::string(platform::kProtectedPrefix) + "AAAA";
  object["provider"] = std::string(platform::kProtectedPrefix) + "AAAA";
  object["other"] = std::string(platform::kProtectedPrefix) + "AAAA";
  UnprotectSecretMembers(object, members_, secrets);
  EXPECT_EQ(object["apiKey"], "");
  EXPECT_EQ(object["provider"], Json::object());
  // Members not in the list are left as they are, even when they carry the prefix.
  EXPECT_EQ(object["other"], std::string(platform::kProtectedPrefix) + "AAAA");
}

}  // namespace
}  // namespace hrp
