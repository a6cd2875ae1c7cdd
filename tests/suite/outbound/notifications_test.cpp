// Notifications: the in-app list (25 newest, newest first), the desktop notification through
// notify-send and its switch, and the notify route's reply texts.
#include "suite/outbound/notifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "format/clock.h"
#include "platform/desktop_notify.h"
#include "suite/core/suite_host.h"
#include "suite/outbound/outbound_fixture.h"
#include "suite/outbound/outbound_services.h"

namespace hrp {
namespace {

using testing::FakeNotifySend;
using testing::kAppName;
using testing::ScopedEnv;

// Each test runs on a fixed clock. WriteSwitch stores the desktop switch in the integrations
// settings file, and Stored reads the list file from disk.
class NotificationsTest : public testing::OutboundFixture {
 protected:
  void SetUp() override {
    OutboundFixture::SetUp();
    // With the clock pinned, every entry's createdAt equals FormatLocalTimestamp of this same
    // value, which TwentySixthEntryPushesOutTheOldest compares against.
    SetClockForTesting([] { return std::time_t{1767261600}; });
  }
  void TearDown() override {
    // Clears the clock hook before the base TearDown, so the fixed time set in SetUp does not
    // carry into other tests.
    SetClockForTesting(nullptr);
    OutboundFixture::TearDown();
  }
  // value_json is spliced in as raw JSON text, so callers pass true, false or a quoted string to
  // store a switch of the wrong type. The currency key only gives the file a second field.
  void WriteSwitch(const std::string& value_json) {
    testing::WriteFile(DataFile("quelvo_integrations.json"),
                       R"({"paystackCurrency":"KES","notificationsEnabled":)" + value_json + "}");
  }
  // Parses the file itself rather than calling LoadNotifications, so assertions see exactly what
  // was written.
  Json Stored() { return Json::parse(testing::ReadFile(DataFile(kNotificationsFile))); }
};

// Twenty-six adds against a cap of 25 put the newest at the front and drop the first one added.
// That leaves Title 26 down to Title 2.
TEST_F(NotificationsTest, TwentySixthEntryPushesOutTheOldest) {
  for (int i = 1; i <= 26; ++i)
    AddNotification(manager(), "Title " + std::to_string(i), "Body", "info");
  Json list = Stored();
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(list.front()["title"], "Title 26");
  EXPECT_EQ(list.back()["title"], "Title 2");
  // The whole stored object is compared, so an entry with an extra or missing key fails.
  Json expected = Json::object();
  expected["createdAt"] = FormatLocalTimestamp(1767261600);
  expected["title"] = "Title 26";
  expected["body"] = "Body";
  expected["kind"] = "info";
  EXPECT_EQ(list.front(), expected);
  // Written indented by two spaces, like every suite data file.
  EXPECT_NE(testing::ReadFile(DataFile(kNotificationsFile)).find("\n    \"createdAt\""),
            std::string::npos);
}

// An object where an array belongs reads as an empty list. The next add then starts a fresh list
// of one instead of failing.
TEST_F(NotificationsTest, ListThatIsNotAnArrayReadsAsEmpty) {
  testing::WriteFile(DataFile(kNotificationsFile), R"({"title":"not a list"})");
  EXPECT_EQ(LoadNotifications(manager()), Json::array());
  AddNotification(manager(), "T", "B", "info");
  EXPECT_EQ(Stored().size(), 1u);
}

// A body of only blanks counts as empty. Notify returns false, no list file is created and the
// fake notify-send is never run.
TEST_F(NotificationsTest, EmptyBodyRecordsAndShowsNothing) {
  FakeNotifySend notifier(base_);
  ScopedEnv path("PATH", notifier.path_value());
  EXPECT_FALSE(Notify(manager(), "Title", " \t\n", true, "info"));
  EXPECT_FALSE(std::filesystem::exists(DataFile(kNotificationsFile)));
  EXPECT_TRUE(notifier.Runs().empty());
}

// Each row removes the settings file and, when stored_switch is set, writes that JSON value as the
// switch. Only a stored boolean false without force hides the desktop part. The in-app entry is
// added in every row.
TEST_F(NotificationsTest, SwitchDecidesTheDesktopPartUnlessForced) {
  struct Case {
    const char* name;
    const char* stored_switch;  // nullptr: no settings file
    bool force;
    bool shown;
  };
  const Case cases[] = {
      {"no settings file", nullptr, false, true},
      {"switch on", "true", false, true},
      {"switch off", "false", false, false},
      {"switch off, forced", "false", true, true},
      {"switch of another type counts as absent", "\"false\"", false, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh folder per row gives each fake its own record, so Runs() counts only this row's
    // call.
    testing::TempDir dir;
    FakeNotifySend notifier(dir);
    ScopedEnv path("PATH", notifier.path_value());
    std::filesystem::remove(DataFile("quelvo_integrations.json"));
    if (row.stored_switch) WriteSwitch(row.stored_switch);
    // Entries from earlier rows stay in the same data folder, so the count is taken per row.
    size_t before = LoadNotifications(manager()).size();

    EXPECT_EQ(Notify(manager(), "Backup Saved", "All good", row.force, "backup"), row.shown);
    EXPECT_EQ(notifier.Runs().size(), row.shown ? 1u : 0u);
    EXPECT_EQ(LoadNotifications(manager()).size(), before + 1);  // recorded whatever the switch
  }
}

// Quotes, a dollar sign, back-ticks and a leading "-n" reach notify-send unchanged as separate
// arguments. Outer blanks are trimmed from the title.
TEST_F(NotificationsTest, TitleAndBodyReachTheDesktopAsTyped) {
  FakeNotifySend notifier(base_);
  ScopedEnv path("PATH", notifier.path_value());
  EXPECT_TRUE(Notify(manager(), "  Wanjiru's \"Payroll\" $HOME ", "-n 5 `date`", false, "info"));
  // A title of only blanks trims to empty and is replaced by the application name on the desktop
  // and in the stored entry.
  EXPECT_TRUE(Notify(manager(), "   ", "Body only", false, "info"));
  auto runs = notifier.Runs();
  ASSERT_EQ(runs.size(), 2u);
  // The expected arguments are the app name, the info icon and "--", so a body beginning with a
  // dash is not read as an option. The trimmed title and the body follow.
  const std::vector<std::string> first = {std::string("--app-name=") + kAppName,
                                          "--icon=dialog-information", "--",
                                          "Wanjiru's \"Payroll\" $HOME", "-n 5 `date`"};
  EXPECT_EQ(runs[0], first);
  EXPECT_EQ(runs[1][3], kAppName);  // an empty title becomes the application name
  // The list is newest first: index 1 is the first call and index 0 the blank-title call.
  Json list = Stored();
  EXPECT_EQ(list[1]["title"], "Wanjiru's \"Payroll\" $HOME");
  EXPECT_EQ(list[0]["title"], kAppName);
}

// A non-zero exit from notify-send and a PATH with no notify-send both make Notify return false.
// Each call still records its entry, giving two.
TEST_F(NotificationsTest, DesktopFailureOrMissingToolGivesFalseButKeepsTheEntry) {
  {
    FakeNotifySend failing(base_, /*exit_code=*/1);
    ScopedEnv path("PATH", failing.path_value());
    EXPECT_FALSE(Notify(manager(), "T", "B", true, "error"));
  }
  {
    testing::TempDir empty_bin;
    ScopedEnv path("PATH", empty_bin.path());
    EXPECT_FALSE(Notify(manager(), "T", "B2", true, "error"));
  }
  EXPECT_EQ(Stored().size(), 2u);
}

// The fake sleeps 30 seconds. The call must give up, return false and come back in under 20
// seconds, so the 300 limit passed here ends the wait.
TEST_F(NotificationsTest, DesktopNotificationIsCutOffAtItsTimeLimit) {
  FakeNotifySend slow(base_, 0, /*sleep_seconds=*/30);
  ScopedEnv path("PATH", slow.path_value());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::ShowDesktopNotification(kAppName, "T", "B", 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A directory at the list's path makes the write fail. AddNotification lets the failure reach the
// caller as std::runtime_error.
TEST_F(NotificationsTest, ListThatCannotBeWrittenRaisesToTheCaller) {
  std::filesystem::create_directories(DataFile(kNotificationsFile));  // a folder in the way
  EXPECT_THROW(AddNotification(manager(), "T", "B", "info"), std::runtime_error);
}

// Registering the outbound services lets Call reach the notify route through the manager's route
// table.
class NotifyRouteTest : public NotificationsTest {
 protected:
  void SetUp() override {
    NotificationsTest::SetUp();
    RegisterOutboundServices(manager(), TSuiteHost{});
  }
};

// Row one posts an empty body and gets the defaults. Row two's fake exits with 1, so osDelivered
// is false and the message names only the in-app alert centre. Both rows answer 200 with ok true.
TEST_F(NotifyRouteTest, RepliesWhereTheNotificationWent) {
  struct Case {
    const char* name;
    int exit_code;
    const char* body;
    const char* reply;
  };
  const Case cases[] = {
      {"delivered", 0, "",
       R"({"ok":true,"osDelivered":true,"message":"Notification logged and dispatched to OS notification center."})"},
      {"not delivered", 1, R"({"title":"Hi","body":"There","kind":"test"})",
       R"({"ok":true,"osDelivered":false,"message":"Notification logged in app alert center."})"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    FakeNotifySend notifier(dir, row.exit_code);
    ScopedEnv path("PATH", notifier.path_value());
    SuiteReply reply = Call("POST", "/api/quelvo/notify", row.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, row.reply);
  }
  // After both rows the list holds two entries, newest first. Index 1 is the empty-body call and
  // index 0 the call with kind "test".
  Json list = Stored();
  EXPECT_EQ(list[1]["title"], kAppName);  // the defaults of an empty body
  EXPECT_EQ(list[1]["body"], "Desktop & mobile notification channel active.");
  EXPECT_EQ(list[1]["kind"], "info");
  EXPECT_EQ(list[0]["kind"], "test");
}

// With the switch stored as false, only a boolean true force shows the desktop part. The string
// "yes" is ignored, so notify-send runs once in total.
TEST_F(NotifyRouteTest, ForceShowsTheDesktopPartWithTheSwitchOff) {
  WriteSwitch("false");
  FakeNotifySend notifier(base_);
  ScopedEnv path("PATH", notifier.path_value());
  EXPECT_EQ(
      Json::parse(Call("POST", "/api/quelvo/notify", R"({"force":true})").body)["osDelivered"],
      true);
  EXPECT_EQ(
      Json::parse(Call("POST", "/api/quelvo/notify", R"({"force":"yes"})").body)["osDelivered"],
      false);  // a force of another type counts as absent
  EXPECT_EQ(notifier.Runs().size(), 1u);
}

// The information document embeds the list exactly as it is stored on disk.
TEST_F(NotifyRouteTest, InformationDocumentCarriesTheList) {
  AddNotification(manager(), "T", "B", "info");
  Json info = manager().BuildInfoDocument();
  EXPECT_EQ(info["notifications"], Stored());
}

}  // namespace
}  // namespace hrp
