// The update check against a fake vendor service: version comparison, the manifest request, the
// states it moves through, the verified program download and its staging, and the signed refresh
// of the user-interface script.
#include "suite/outbound/updates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "suite/core/suite_text.h"
#include "suite/outbound/notifications.h"
#include "suite/outbound/outbound_fixture.h"
#include "suite/outbound/update_signature.h"
#include "suite/outbound/update_test_keys.h"

namespace hrp {
namespace {

using testing::FakeNotifySend;
using testing::ScopedEnv;
using testing::ScriptedReply;
using testing::TestSigningKey;

// The manifest route the fake vendor answers. RequestsTo and the request test compare recorded
// paths against it exactly, so it must match the path the update check asks for, character for
// character.
constexpr const char* kManifestPath = "/api/suite/hr-payroll-system/update-manifest";
// Served as the downloaded program. Tests hash it with Sha256Hex to build the digest the manifest
// advertises, and the staged file is compared byte for byte against it.
constexpr const char* kProgramBytes = "#!/bin/sh\necho new program 1.3.0\n";

// Each row expects -1, 0 or 1. A single leading v or V and surrounding spaces are ignored, missing
// parts count as zero, and parts past the third are dropped. Parts compare as numbers, so 10 beats
// 9. Non-numeric parts such as "x" or "0-beta" read as zero. In "vv1.3.0" only one v goes, so "v1"
// reads as zero and the text equals 0.3.0. A part too long for a number does not win: the last row
// expects it below 1.
TEST(CompareVersionsTest, ComparesTheFirstThreeNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"v1.2.0", "1.2.0", 0},  {"1.2", "1.2.0", 0},
      {"1.2.0.5", "1.2.0", 0}, {"V1.2.0", "1.2.0", 0},
      {" 1.2.0 ", "1.2.0", 0}, {"1.10.0", "1.9.9", 1},
      {"1.9.9", "1.10.0", -1}, {"2", "1.99.99", 1},
      {"1.2.x", "1.2.0", 0},   {"1.3.0-beta", "1.3.0", 0},
      {"", "0.0.0", 0},        {"vv1.3.0", "0.3.0", 0},
      {"1.2.1", "1.2.0", 1},   {"99999999999999999999", "1", -1},
  };
  // Tags any failure with the pair being compared, because the loop alone would report only the
  // shared line.
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(CompareVersions(row.a, row.b), row.expected);
  }
}

TEST(DownloadUrlTest, HttpsOnlyExceptLoopbackForTests) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://downloads.example.com/app.bin", true},
      {" HTTPS://downloads.example.com/app.bin ", true},
      {"http://127.0.0.1/app.bin", true},
      {"http://127.0.0.1:8080/app.bin", true},
      {"http://downloads.example.com/app.bin", false},
      {"http://127.0.0.1.example.com/app.bin", false},
      {"http://127.0.0.1@example.com/app.bin", false},
      {"http://127.0.0.1:80@example.com/app.bin", false},
      {"http://localhost/app.bin", false},
      {"ftp://127.0.0.1/app.bin", false},
      {"file:///etc/passwd", false},
      {"https://", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(IsAllowedDownloadUrl(row.url), row.allowed);
  }
}

// SetUp order matters: the base fixture first, then a fake notify-send whose folder replaces PATH
// so announcements run it, then short limits and a fixed program plan for the apply script.
class UpdateCheckTest : public testing::OutboundFixture {
 protected:
  void SetUp() override {
    OutboundFixture::SetUp();
    // The fake lives under base_. Putting its path_value on PATH is what lets notifier_->Runs()
    // count the desktop notifications the check launches.
    notifier_ = std::make_unique<FakeNotifySend>(base_);
    path_env_ = std::make_unique<ScopedEnv>("PATH", notifier_->path_value());
    options_.limits = ShortLimits();
    // Receives the staged program path and adds a fixed program path, process id 4242 and
    // arguments. The staging test rebuilds the expected script from this same callback, so editing
    // it changes both sides of that comparison.
    options_.program_plan = [this](const std::string& staged) {
      UpdateScriptPlan plan;
      plan.program_path = base_ / "bin/hr-payroll-system";
      plan.staged_path = staged;
      plan.process_id = 4242;
      plan.arguments = {"--headless"};
      return plan;
    };
  }
  void TearDown() override {
    // PATH is restored before the base fixture tears down, the reverse of SetUp.
    path_env_.reset();
    OutboundFixture::TearDown();
  }

  // Replaces the scripted manifest answer. Loops call it again to change the manifest between
  // checks.
  void ServeManifest(const Json& manifest) {
    vendor_.Reply("GET", kManifestPath, ScriptedReply::Json(manifest.dump()));
  }
  // Copies update_state while holding the manager's recursive lock, so the read cannot race
  // another holder of that lock.
  TUpdateState State() {
    std::lock_guard<std::recursive_mutex> guard(manager().lock());
    return manager().update_state();
  }
  // Bare file names in the updates folder. Tests expect an empty list whenever nothing may be
  // staged.
  std::vector<std::string> UpdatesFolderFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(manager().UpdatesFolder()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // Counts recorded requests whose path matches exactly, whatever the method or query.
  size_t RequestsTo(const std::string& path) {
    size_t count = 0;
    for (const auto& request : vendor_.requests()) count += request.path == path ? 1 : 0;
    return count;
  }
  // Version 1.3.0 is newer than the 1.2.0 the check reports as current. The download points at the
  // fake vendor's /dl/app.bin, with the digest passed in.
  Json NewerManifest(const std::string& sha) {
    return Json{{"latest_version", "1.3.0"},
                {"release_notes", "Faster payroll"},
                {"binary_update_url", vendor_.url("/dl/app.bin")},
                {"binary_sha256", sha}};
  }

  std::unique_ptr<FakeNotifySend> notifier_;
  std::unique_ptr<ScopedEnv> path_env_;
  UpdateCheckOptions options_;
};

// Even an empty manifest object leaves the request recorded. The query must carry os=linux64 then
// current=1.2.0.
TEST_F(UpdateCheckTest, AsksForThisApplicationsManifest) {
  ServeManifest(Json::object());
  RunUpdateCheck(manager(), options_);
  testing::RecordedRequest request = vendor_.last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, kManifestPath);
  EXPECT_EQ(request.query, "os=linux64&current=1.2.0");
  EXPECT_EQ(request.Header("Accept"), "application/json");
}

// Each text equals 1.2.0 under CompareVersions, so the status is up_to_date while the manifest's
// own version text and notes are kept as sent. No round may fetch the program.
TEST_F(UpdateCheckTest, SameVersionInAnyFormIsUpToDate) {
  for (const char* version : {"v1.2.0", "1.2", "1.2.0.5"}) {
    SCOPED_TRACE(version);
    ServeManifest(Json{{"latest_version", version},
                       {"release_notes", "Notes"},
                       {"binary_update_url", vendor_.url("/dl/app.bin")},
                       {"binary_sha256", Sha256Hex(kProgramBytes)}});
    RunUpdateCheck(manager(), options_);
    TUpdateState state = State();
    EXPECT_EQ(state.status, "up_to_date");
    EXPECT_EQ(state.latest_version, version);
    EXPECT_EQ(state.release_notes, "Notes");
  }
  EXPECT_EQ(RequestsTo("/dl/app.bin"), 0u);
}

// An empty 404, non-JSON text and a JSON array each leave the status offline. The last step points
// QUELVO_API_BASE at a free loopback port with nothing listening, so the connection itself fails.
TEST_F(UpdateCheckTest, UnusableAnswersLeaveTheStatusOffline) {
  struct Case {
    const char* name;
    ScriptedReply reply;
  };
  const Case cases[] = {
      {"empty 404", ScriptedReply::Text("", 404)},
      {"not JSON", ScriptedReply::Text("<html>proxy error</html>", 200)},
      {"JSON array", ScriptedReply::Json("[1,2]")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    vendor_.Reply("GET", kManifestPath, row.reply);
    RunUpdateCheck(manager(), options_);
    EXPECT_EQ(State().status, "offline");
  }
  ScopedEnv unreachable("QUELVO_API_BASE",
                        "http://127.0.0.1:" + std::to_string(testing::FreePort()));
  RunUpdateCheck(manager(), options_);
  EXPECT_EQ(State().status, "offline");
}

// A newer version whose URL is empty or fails IsAllowedDownloadUrl is never fetched. The status
// returns to up_to_date, latest_version still records 1.3.0, and the updates folder stays empty.
TEST_F(UpdateCheckTest, NewerVersionWithoutUsableDownloadGoesBackToUpToDate) {
  for (const char* url : {"", "http://downloads.example.com/app.bin", "ftp://127.0.0.1/app.bin"}) {
    SCOPED_TRACE(url);
    ServeManifest(Json{{"latest_version", "1.3.0"}, {"binary_update_url", url}});
    RunUpdateCheck(manager(), options_);
    EXPECT_EQ(State().status, "up_to_date");
    EXPECT_EQ(State().latest_version, "1.3.0");
    EXPECT_TRUE(UpdatesFolderFiles().empty());
  }
}

// Three ways the download fails to verify: wrong digest, no digest, refused download. Each leaves
// the state up_to_date with no staged path and no file, even a partial one.
TEST_F(UpdateCheckTest, DownloadThatDoesNotVerifyLeavesNoFile) {
  struct Case {
    const char* name;
    std::string sha;
    ScriptedReply download;
  };
  const Case cases[] = {
      {"wrong SHA-256", Sha256Hex("something else"), ScriptedReply::Text(kProgramBytes)},
      {"no SHA-256", "", ScriptedReply::Text(kProgramBytes)},
      {"download refused", Sha256Hex(kProgramBytes), ScriptedReply::Text("gone", 404)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ServeManifest(NewerManifest(row.sha));
    vendor_.Reply("GET", "/dl/app.bin", row.download);
    RunUpdateCheck(manager(), options_);
    TUpdateState state = State();
    EXPECT_EQ(state.status, "up_to_date");
    EXPECT_EQ(state.staged_update_path, "");
    EXPECT_TRUE(UpdatesFolderFiles().empty());
  }
  // Checked after all three rounds: none of them may store a notification.
  EXPECT_TRUE(LoadNotifications(manager()).empty());
}

TEST_F(UpdateCheckTest, VerifiedDownloadIsStagedWithItsScriptAndAnnounced) {
  // The digest is sent in upper case, so it must match the download's lower-case Sha256Hex without
  // regard to case.
  ServeManifest(NewerManifest(ToUpperAscii(Sha256Hex(kProgramBytes))));
  vendor_.Reply("GET", "/dl/app.bin", ScriptedReply::Text(kProgramBytes));
  RunUpdateCheck(manager(), options_);

  // Paths are plain concatenation onto UpdatesFolder(): program name, version, then platform.
  const std::string staged = manager().UpdatesFolder() + "hr-payroll-system_1.3.0_linux64.bin";
  const std::string script = manager().UpdatesFolder() + "apply_update.sh";
  EXPECT_EQ(testing::ReadFile(staged), kProgramBytes);
  // The apply script must equal UpdateScriptText for the plan made from the staged path, which
  // ties this to the fixture's program_plan.
  EXPECT_EQ(testing::ReadFile(script), UpdateScriptText(options_.program_plan(staged)));
  TUpdateState state = State();
  EXPECT_EQ(state.status, "ready_to_restart");
  // staged_update_path names the apply script, not the staged program.
  EXPECT_EQ(state.staged_update_path, script);
  EXPECT_EQ(state.release_notes, "Faster payroll");

  Json notes = LoadNotifications(manager());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "HR & Payroll Management System Update Ready (v1.3.0)");
  EXPECT_EQ(notes[0]["body"],
            "Verified update downloaded in background. Restart anytime to apply.");
  EXPECT_EQ(notes[0]["kind"], "update");
  // Exactly one launch of the fake notify-send found on PATH.
  EXPECT_EQ(notifier_->Runs().size(), 1u);

  // The info document carries the same state under camelCase keys, plus a readyToRestart flag.
  Json update = manager().BuildInfoDocument()["update"];
  EXPECT_EQ(update["status"], "ready_to_restart");
  EXPECT_EQ(update["latestVersion"], "1.3.0");
  EXPECT_EQ(update["readyToRestart"], true);
}

// Once an update is staged, a second check sends no request at all, not even for the manifest, and
// keeps ready_to_restart.
TEST_F(UpdateCheckTest, ReadyToRestartSkipsTheManifest) {
  ServeManifest(NewerManifest(Sha256Hex(kProgramBytes)));
  vendor_.Reply("GET", "/dl/app.bin", ScriptedReply::Text(kProgramBytes));
  RunUpdateCheck(manager(), options_);
  ASSERT_EQ(State().status, "ready_to_restart");
  // Clearing here makes the zero count cover only the second check.
  vendor_.ClearRequests();
  RunUpdateCheck(manager(), options_);
  EXPECT_EQ(vendor_.request_count(), 0u);
  EXPECT_EQ(State().status, "ready_to_restart");
}

// Slashes and spaces in the version each become an underscore. "../.." therefore stays inside the
// file name rather than stepping out of the updates folder.
TEST_F(UpdateCheckTest, VersionTextNeverNamesAPathOutsideTheUpdatesFolder) {
  EXPECT_EQ(StagedProgramPath(manager(), "1.3.0/../../evil name"),
            manager().UpdatesFolder() + "hr-payroll-system_1.3.0_.._.._evil_name_linux64.bin");
}

// The user-interface script refresh, signed with a key the test made.
class ShellRefreshTest : public UpdateCheckTest {
 protected:
  // The shared test key's modulus goes into QUELVO_UPDATE_KEY_MODULUS, so signatures from
  // TestSigningKey verify. /shell.js serves kShell.
  void SetUp() override {
    UpdateCheckTest::SetUp();
    modulus_env_ = std::make_unique<ScopedEnv>("QUELVO_UPDATE_KEY_MODULUS",
                                               TestSigningKey::Shared().ModulusHex());
    vendor_.Reply("GET", "/shell.js", ScriptedReply::Text(kShell));
  }
  void TearDown() override {
    // Restores the modulus variable before the parent fixture restores PATH.
    modulus_env_.reset();
    UpdateCheckTest::TearDown();
  }
  // Version 1.2.0 equals current, so no program download runs and only the script fields drive the
  // check.
  Json ShellManifest(const std::string& sha, const std::string& signature) {
    return Json{{"latest_version", "1.2.0"},
                {"live_shell_url", vendor_.url("/shell.js")},
                {"live_shell_sha256", sha},
                {"live_shell_sig", signature}};
  }
  std::string Installed() { return root() + "ui/quelvo-shell.js"; }

  static constexpr const char* kShell = "window.quelvoShell = 2;";
  std::unique_ptr<ScopedEnv> modulus_env_;
};

// The signature covers the labelled lower-case digest, but the manifest sends it upper case. The
// check must therefore lower the digest before rebuilding the signed message.
TEST_F(ShellRefreshTest, ValidSignatureInstallsTheScript) {
  const std::string sha = Sha256Hex(kShell);
  ServeManifest(ShellManifest(ToUpperAscii(sha),
                              TestSigningKey::Shared().SignHex(ShellSignatureMessage(sha))));
  RunUpdateCheck(manager(), options_);
  EXPECT_EQ(testing::ReadFile(Installed()), kShell);
  // The script is first downloaded under kShellDownloadName in the updates folder, and that file
  // must be gone once installed.
  EXPECT_FALSE(std::filesystem::exists(manager().UpdatesFolder() + kShellDownloadName));
  EXPECT_EQ(State().status, "up_to_date");

  vendor_.ClearRequests();  // the same script is already in place: not fetched again
  RunUpdateCheck(manager(), options_);
  // The installed script already matches the manifest, so no request for /shell.js follows.
  EXPECT_EQ(RequestsTo("/shell.js"), 0u);
}

// The signature must be exactly 512 hex digits, over the labelled message, for this very digest.
// The first five rows fail that before any download. The last row carries a valid signature for
// the "other" digest, so it is fetched, but the served script does not hash to it.
TEST_F(ShellRefreshTest, ScriptIsNotTouchedWithoutAValidSignature) {
  const std::string sha = Sha256Hex(kShell);
  const std::string good = TestSigningKey::Shared().SignHex(ShellSignatureMessage(sha));
  struct Case {
    const char* name;
    std::string sha;
    std::string signature;
  };
  const Case cases[] = {
      {"511 digits", sha, good.substr(1)},
      {"513 digits", sha, good + "0"},
      {"signature of another script", sha,
       TestSigningKey::Shared().SignHex(ShellSignatureMessage(Sha256Hex("other")))},
      {"signature without the label", sha, TestSigningKey::Shared().SignHex(sha)},
      {"not hexadecimal", sha, std::string(512, 'z')},
      {"download differs from the signed digest", Sha256Hex("other"),
       TestSigningKey::Shared().SignHex(ShellSignatureMessage(Sha256Hex("other")))},
  };
  // Seeds an installed script so each row can show it was left alone.
  testing::WriteFile(Installed(), "old shell");
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ServeManifest(ShellManifest(row.sha, row.signature));
    RunUpdateCheck(manager(), options_);
    EXPECT_EQ(testing::ReadFile(Installed()), "old shell");
    EXPECT_FALSE(std::filesystem::exists(manager().UpdatesFolder() + kShellDownloadName));
  }
  EXPECT_EQ(RequestsTo("/shell.js"), 1u);  // only the last case got as far as downloading
}

// Signs the labelled message directly rather than through ShellSignatureMessage, then checks the
// helper builds the same text.
TEST(ShellSignatureTest, ChecksLengthKeySizeAndLabel) {
  const TestSigningKey& key = TestSigningKey::Shared();
  const std::string sha = Sha256Hex("script");
  const std::string signature = key.SignHex(std::string("QLVSHELL1|") + sha);
  EXPECT_EQ(ShellSignatureMessage(sha), "QLVSHELL1|" + sha);
  EXPECT_TRUE(VerifyShellSignature(sha, signature, key.ModulusHex()));
  // Letter case of the signature and modulus hex does not matter.
  EXPECT_TRUE(VerifyShellSignature(sha, ToUpperAscii(signature), ToLowerAscii(key.ModulusHex())));
  EXPECT_FALSE(VerifyShellSignature(Sha256Hex("other"), signature, key.ModulusHex()));
  // A freshly generated key, different from the shared one, must not verify.
  EXPECT_FALSE(VerifyShellSignature(sha, signature, TestSigningKey().ModulusHex()));
  // A modulus that is not hexadecimal fails rather than throwing.
  EXPECT_FALSE(VerifyShellSignature(sha, signature, "not hex"));
  EXPECT_FALSE(VerifyShellSignature(sha, signature, key.ModulusHex().substr(2)));  // 2040 bits
  // The built-in vendor key did not make the test's signature.
  testing::ScopedEnv unset("QUELVO_UPDATE_KEY_MODULUS", "");
  EXPECT_FALSE(VerifyShellSignature(sha, signature));
}

}  // namespace
}  // namespace hrp
