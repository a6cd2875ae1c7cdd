// Every request value that could become a file path (the static files, backup names for download
// and restore, export names) tried with parent steps, encoded dots, absolute paths, NUL bytes and
// backslashes: nothing outside the allowed folder is read or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "http/engine_server.h"
#include "http/raw_client.h"

namespace hrp {
namespace {

using nlohmann::json;
using testing::EngineServer;
using testing::RawReply;
using testing::SendRaw;

// Plants secret files in and around the served root, then tries traversal-style names on static
// paths, backup download, restore and the exports. Every static target must answer 404 without
// leaking secret text or the index page. Download refuses names that contain separators or NUL
// with 422 and looks up any other name literally in the backup folder. Restore refuses every path
// given, and exports may add only fixed names under exports/. Files() snapshots the tree so the
// write tests can compare it before and after. These constants are the exact error sentences the
// replies must carry.
constexpr const char* kNotAvailable = "Requested action is not available.";
constexpr const char* kInvalidBackupName = "Invalid backup filename.";
constexpr const char* kBackupNotFound = "Backup archive file not found on disk.";

// SetUp writes the planted files into the engine's root before each test, so every test starts
// with the same tree.
class PathTraversalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The index page lives under ui/, yet "/ui/index.html" below must still answer 404, and its
    // text must appear in no reply.
    testing::WriteFile(engine_.root() / "ui/index.html", "<html>index</html>");
    testing::WriteFile(engine_.root() / "data/secret.txt", "SECRET-DATA");
    // A .qlvbkp copy outside backups/ shows that the right extension alone does not let a file be
    // read.
    testing::WriteFile(engine_.root() / "secret.qlvbkp", "SECRET-COPY");
    testing::WriteFile(engine_.root() / "data/inner.qlvbkp", "SECRET-COPY");
    // The one archive that download may return.
    testing::WriteFile(engine_.root() / "backups/good.qlvbkp", "GOODCOPY");
  }

  // A raw GET sends the target byte for byte, so dots, encoded characters and backslashes reach
  // the server without client-side normalization.
  RawReply Get(const std::string& target) {
    return SendRaw(engine_.port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  }

  // Every file under the root, relative to it.
  std::set<std::string> Files() {
    std::set<std::string> out;
    // The walk includes data/, where the database keeps its files, and compares relative paths as
    // a set.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(engine_.root().path()))
      if (entry.is_regular_file())
        out.insert(std::filesystem::relative(entry.path(), engine_.root().path()).string());
    return out;
  }

  EngineServer engine_;
};

TEST_F(PathTraversalTest, OnlyTheTwoFixedStaticFilesAreServed) {
  const std::vector<std::string> targets = {
      "/../data/secret.txt",
      "/%2e%2e/data/secret.txt",
      "/%2E%2E%2Fdata%2Fsecret.txt",
      "/ui/../data/secret.txt",
      "/data/secret.txt",
      "/..%5cdata%5csecret.txt",
      "/..\\data\\secret.txt",
      "/index.html%00/../data/secret.txt",
      "/index.html%00",
      "/fonts/../../data/secret.txt",
      "/fonts/fontawesome.ttf/../../data/secret.txt",
      "/fonts/%2e%2e/%2e%2e/data/secret.txt",
      "//etc/passwd",
      "/etc/passwd",
      "/%2fetc%2fpasswd",
      "/quelvo-shell.js/../data/secret.txt",
      "/ui/index.html",
      "/./index.html",
      "/index.html/",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    RawReply reply = Get(target);
    // The secret text, a passwd-style "root:" line and the index page must all be absent, whatever
    // the status.
    EXPECT_EQ(reply.text.find("SECRET"), std::string::npos);
    EXPECT_EQ(reply.text.find("root:"), std::string::npos);
    EXPECT_EQ(reply.text.find("<html>index</html>"), std::string::npos);
    // ASSERT stops the loop at the first target that does not answer 404.
    ASSERT_EQ(reply.status, 404) << reply.text;
    EXPECT_EQ(json::parse(reply.body, nullptr, false),
              json({{"ok", false}, {"error", kNotAvailable}}));
  }
}

TEST_F(PathTraversalTest, BackupDownloadReadsOnlyArchivesInTheBackupFolder) {
  // The absolute path of a real archive that lies outside backups/.
  const std::string absolute = engine_.root() / "secret.qlvbkp";
  struct Row {
    std::string file;  // already encoded for the query string
    int status;
    const char* error;
  };
  // The first eight names are refused outright with 422; the last four pass the name check but are
  // found missing on disk.
  const std::vector<Row> rows = {
      {"../secret.qlvbkp", 422, kInvalidBackupName},
      {"..%2fsecret.qlvbkp", 422, kInvalidBackupName},
      {"..%5csecret.qlvbkp", 422, kInvalidBackupName},
      {"..\\secret.qlvbkp", 422, kInvalidBackupName},
      {"good.qlvbkp%00.txt", 422, kInvalidBackupName},
      {"secret.qlvbkp%00", 422, kInvalidBackupName},
      {"%2fetc%2fpasswd", 422, kInvalidBackupName},
      {"../data/secret.txt", 422, kInvalidBackupName},
      // A folder part is dropped: the name is looked up in the backup folder only. Query values
      // are taken as sent, so encoded dots and slashes stay part of one literal name there.
      {"%2e%2e%2fsecret.qlvbkp", 404, kBackupNotFound},
      {absolute, 404, kBackupNotFound},
      {"data/inner.qlvbkp", 404, kBackupNotFound},
      {"data%2finner.qlvbkp", 404, kBackupNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    RawReply reply = Get("/api/quelvo/backup/download?file=" + row.file);
    EXPECT_EQ(reply.text.find("SECRET"), std::string::npos);
    // Download returns archive content as base64, so a leak would show up in that form.
    EXPECT_EQ(reply.text.find("U0VDUkVU"), std::string::npos);  // "SECRET" in base64
    EXPECT_EQ(reply.status, row.status) << reply.text;
    EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"ok", false}, {"error", row.error}}));
  }
  // The control case: a plain name in the backup folder is served.
  RawReply good = Get("/api/quelvo/backup/download?file=good.qlvbkp");
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(json::parse(good.body, nullptr, false)["dataBase64"], "R09PRENPUFk=");
}

// Every path, including ones that point at existing archives, must be refused with 422, and the
// tree must be left as it was.
TEST_F(PathTraversalTest, RestoreNamesOnlyCopiesInTheBackupFolders) {
  const std::set<std::string> before = Files();
  for (const std::string& path :
       {std::string("../secret.qlvbkp"), engine_.root() / "secret.qlvbkp",
        engine_.root() / "data/inner.qlvbkp", std::string("/etc/passwd"),
        std::string("..\\secret.qlvbkp"), std::string("good.qlvbkp\0x", 13),
        engine_.root() / "backups/../secret.qlvbkp"}) {
    SCOPED_TRACE(path);
    json body = {{"passphrase", "correct horse battery staple"}, {"filePath", path}};
    auto res = engine_.Post("/api/quelvo/backup/restore", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(EngineServer::Json(res)["error"], kInvalidBackupName);
  }
  // Equal sets prove that restore created, removed and renamed nothing.
  EXPECT_EQ(Files(), before);
}

// Feeds traversal-style months and channels to both export routes, then checks that only the fixed
// export names were added.
TEST_F(PathTraversalTest, ExportsWriteOnlyTheirFixedNamesInTheExportsFolder) {
  const std::set<std::string> before = Files();
  for (const std::string& month :
       {std::string("../../evil"), std::string("/tmp/evil"), std::string("..\\..\\evil"),
        std::string("2026-01\0/../x", 13)}) {
    SCOPED_TRACE(month);
    auto res = engine_.Post("/api/export-reports", json{{"payrollMonth", month}});
    ASSERT_TRUE(res);
    // The report export still answers 200, so the bad month must not have steered where it wrote.
    // Only the payout export's reply is required here.
    EXPECT_EQ(res->status, 200);
    res = engine_.Post("/api/export-payout-csv", json{{"payrollMonth", month}, {"channel", month}});
    ASSERT_TRUE(res);
  }
  std::set<std::string> added;
  for (const std::string& file : Files())
    if (!before.count(file)) added.insert(file);
  // Six numbered report files, plus the payout CSV that the separate payout route writes.
  const std::set<std::string> expected = {"exports/1_master_payroll_muster.html",
                                          "exports/2_kra_p10_housing_return.html",
                                          "exports/3_sha_nssf_byproduct.html",
                                          "exports/4_employee_p9a_summary.html",
                                          "exports/5_annual_p9a_tax_deduction_card.html",
                                          "exports/6_bank_mpesa_b2c_payroll.csv",
                                          "exports/bank_mpesa_b2c_payroll.csv"};
  std::set<std::string> outside_data;
  for (const std::string& file : added)
    if (file.rfind("data/", 0) != 0) outside_data.insert(file);  // the database's own files
  EXPECT_EQ(outside_data, expected);
}

}  // namespace
}  // namespace hrp
