// Backups of a live engine over HTTP: payroll records made through the API are backed up,
// changed, and restored into the store while it keeps its connection open; numbering goes on
// from the restored records; a restore that fails leaves the live records as they were; and a
// copy made by one installation restores into another with the same password.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>

#include "http/engine_server.h"
#include "suite/backup/backup_archive.h"
#include "suite/backup/backup_encoding.h"
#include "test_support.h"

namespace hrp {
namespace {

using nlohmann::json;
using testing::EngineServer;

// One password seals every copy in this file; the third test also tries a different one to show
// that a wrong password is refused with 403.
constexpr char kPassword[] = "Chai-Estate-77";

// ScopedEnv sets an environment variable for its own lifetime; when destroyed it puts back the
// earlier value, or removes the variable if it had none.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The earlier value is copied into a std::string at once, because the pointer getenv returns
    // may be invalidated by the setenv that follows.
    if (const char* old = std::getenv(name)) old_ = old;
    // The third argument 1 makes setenv overwrite a value that is already set.
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is deleted so that two objects can never both restore the same variable when they are
  // destroyed.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // name_ keeps the caller's pointer, so the name must outlive the object; the string literals
  // passed in this file do.
  const char* name_;
  // Empty means the variable was unset before, which tells the destructor to call unsetenv instead
  // of restoring a value.
  std::optional<std::string> old_;
};

// Sends the JSON body and records a test failure if no reply arrives or its status differs from
// the expected one, then returns the parsed reply. With no reply it returns an empty object, so
// the callers' value() lookups fall back to their defaults.
json Post(EngineServer& engine, const std::string& path, const json& body, int status = 200) {
  auto res = engine.Post(path, body);
  EXPECT_TRUE(res) << path;
  if (!res) return json::object();
  EXPECT_EQ(res->status, status) << path << ": " << res->body;
  return EngineServer::Json(res);
}

// Returns the id the API assigns, or 0 when the reply lacks employeeId; the tests compare later
// ids against earlier ones, so they rely on ids growing.
int AddEmployee(EngineServer& engine, const std::string& staff_no, const std::string& name,
                double basic) {
  json reply = Post(engine, "/api/employee",
                    {{"staffNo", staff_no}, {"fullName", name}, {"basicSalaryKES", basic}});
  return reply.value("employeeId", 0);
}

// Returns the payslip number, or an empty string when the reply has none, which the tests treat as
// a failed run.
std::string Payslip(EngineServer& engine, int employee, const std::string& month) {
  return Post(engine, "/api/run-payslip", {{"employeeId", employee}, {"payrollMonth", month}})
      .value("payslipNo", "");
}

// Same pattern for an advance: it returns the voucher number, or an empty string when the reply
// has none.
std::string Advance(EngineServer& engine, int employee, double amount, const std::string& ref) {
  return Post(engine, "/api/advance",
              {{"employeeId", employee}, {"amountKES", amount}, {"refCode", ref}})
      .value("voucherNo", "");
}

// The payroll records as the state snapshot shows them.
json Records(EngineServer& engine) {
  // Only these four parts of the snapshot are kept, so comparisons before and after a restore
  // ignore anything else the state reports.
  json state = EngineServer::Json(engine.Get("/api/state"));
  return {{"employees", state["employees"]},
          {"payslips", state["payslips"]},
          {"advances", state["advances"]},
          {"totals", state["totals"]}};
}

// Members are built in declaration order, so dir_ exists before the ScopedEnv members take paths
// inside it. They are destroyed in reverse, so the variables are restored before the directory is
// removed.
class BackupRoundTripTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_ / "config"};
  ScopedEnv home_{"HOME", dir_ / "home"};
  // The cloud tests show that calls to this local address fail to connect, so no backup traffic
  // reaches an outside service.
  ScopedEnv vault_{"QUELVO_CLOUD_VAULT_URL", "http://127.0.0.1:9"};
  ScopedEnv vendor_{"QUELVO_API_BASE", "http://127.0.0.1:9"};
};

TEST_F(BackupRoundTripTest, RestoreBringsBackTheRecordsOnTheOpenStoreAndNumberingGoesOn) {
  EngineServer engine;
  int jane = AddEmployee(engine, "EMP001", "Jane Wanjiku", 50000);
  int otieno = AddEmployee(engine, "EMP002", "Otieno Odhiambo", 44000);
  ASSERT_FALSE(Payslip(engine, jane, "2026-01").empty());
  ASSERT_FALSE(Advance(engine, otieno, 4000, "MPESA-A1").empty());
  // The test later proves that the restore returns to exactly this snapshot.
  const json backed_up = Records(engine);

  json run = Post(engine, "/api/quelvo/backup/run-now", {{"passphrase", kPassword}});
  ASSERT_EQ(run["status"], "ok") << run.dump();
  EXPECT_EQ(run["packedFiles"], 1) << "the payroll database";

  // Changes after the backup: a new employee, a raise, a second payslip and advance.
  AddEmployee(engine, "EMP003", "Amina Hassan", 30000);
  // Reusing an existing staff number must still answer 200, so this call changes an employee that
  // the backup already holds.
  Post(engine, "/api/employee",
       {{"staffNo", "EMP001"}, {"fullName", "Jane Wanjiku"}, {"basicSalaryKES", 90000}});
  // The payslip and voucher numbers issued after the backup are kept, to compare with the ones
  // issued again after the restore.
  const std::string changed_payslip = Payslip(engine, otieno, "2026-01");
  const std::string changed_voucher = Advance(engine, jane, 3000, "MPESA-B2");
  // Without this guard the equality check after the restore would prove nothing, because the
  // changes might have left the records as they were.
  ASSERT_NE(Records(engine), backed_up);

  json status = EngineServer::Json(engine.Get("/api/quelvo/backup/status"));
  ASSERT_EQ(status["backups"].size(), 1u);
  EXPECT_EQ(status["backups"][0]["fileName"], run["fileName"]);
  // The download must return the very bytes written to localPath, so the status list, the download
  // route and the file on disk all refer to one copy.
  json download = EngineServer::Json(
      engine.Get("/api/quelvo/backup/download?file=" + run["fileName"].get<std::string>()));
  EXPECT_EQ(*Base64Decode(download["dataBase64"].get<std::string>()),
            testing::ReadFile(run["localPath"]));

  // This restore points at the copy on disk by filePath; the other two tests send the copy's bytes
  // as dataBase64 instead.
  json restored = Post(engine, "/api/quelvo/backup/restore",
                       {{"passphrase", kPassword}, {"filePath", run["localPath"]}});
  EXPECT_EQ(restored["restoredFiles"], 1);
  EXPECT_EQ(Records(engine), backed_up);
  // The live database is set aside under a pre_restore.bak name before it is replaced, and that
  // file must still exist afterwards.
  EXPECT_TRUE(std::filesystem::exists(engine.root() / "data/hr_payroll.sqlite3.pre_restore.bak"));

  // The store goes on from the restored records on its own open connection: the numbers handed
  // out after the backup are handed out again, and new rows land normally.
  EXPECT_EQ(Payslip(engine, otieno, "2026-01"), changed_payslip);
  // The voucher number repeats for the same reason, with the same amount and reference as before.
  EXPECT_EQ(Advance(engine, jane, 3000, "MPESA-B2"), changed_voucher);
  // The new id must exceed the second employee's id, which is the highest id in the restored
  // records.
  EXPECT_GT(AddEmployee(engine, "EMP003", "Amina Hassan", 30000), otieno);
  // Two restored employees plus the one just added make three.
  EXPECT_EQ(Records(engine)["employees"].size(), 3u);
}

// The copy's payroll database altered the way a newer version's would be: a table this version
// does not have, so the table-by-table restore cannot complete.
std::string WithForeignTable(const std::string& copy, const testing::TempDir& dir) {
  // The copy is unsealed with the shared password, its payroll database is rewritten, and the
  // archive is sealed again, so the result opens normally and fails only at the table-by-table
  // step.
  OpenedBackup opened = OpenBackup(copy, kPassword);
  EXPECT_TRUE(opened.ok);
  json archive = json::parse(opened.archive);
  for (json& file : archive["files"]) {
    // Only the payroll database entry is altered; any other entries stay as they were packed.
    if (file["name"] != "hr_payroll.sqlite3") continue;
    std::string path = dir / "altered.sqlite3";
    testing::WriteFile(path, *Base64Decode(file["dataBase64"].get<std::string>()));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The copy's employees are emptied, so a partial restore would show up as lost employees; the
    // extra table is what makes the restore fail.
    EXPECT_EQ(sqlite3_exec(db,
                           "DELETE FROM employees; CREATE TABLE from_a_newer_version (x);"
                           "INSERT INTO from_a_newer_version VALUES (1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string bytes = testing::ReadFile(path);
    // Size, sha256 and the data are recomputed from the altered bytes, so the entry's integrity
    // fields match and the failure comes only from the extra table.
    file["size"] = bytes.size();
    file["sha256"] = Sha256HexOf(bytes);
    file["dataBase64"] = Base64Encode(bytes);
  }
  return SealBackup(archive.dump(), kPassword);
}

TEST_F(BackupRoundTripTest, FailedRestoreLeavesTheLiveRecordsIntact) {
  EngineServer engine;
  int jane = AddEmployee(engine, "EMP001", "Jane Wanjiku", 50000);
  // downloadBase64 makes the run also return the sealed copy's bytes in its reply.
  json run = Post(engine, "/api/quelvo/backup/run-now",
                  {{"passphrase", kPassword}, {"downloadBase64", true}});
  std::string altered = WithForeignTable(*Base64Decode(run["dataBase64"].get<std::string>()), dir_);
  // This employee is added after the backup, so the live records differ from the copy, and a
  // restore that stopped partway would lose it.
  AddEmployee(engine, "EMP002", "Otieno Odhiambo", 44000);
  const json live = Records(engine);

  // The expected status is 500; the reply names the file and says that the current records were
  // left unchanged.
  json reply = Post(engine, "/api/quelvo/backup/restore",
                    {{"passphrase", kPassword}, {"dataBase64", Base64Encode(altered)}}, 500);

  EXPECT_EQ(reply["error"],
            "Could not restore your records (hr_payroll.sqlite3): Could not restore your records "
            "from this backup copy; your current records were left unchanged.");
  // The live records must match exactly, including the employee added after the backup.
  EXPECT_EQ(Records(engine), live);
  // The store must still accept payslips and new employees after the failed restore.
  EXPECT_FALSE(Payslip(engine, jane, "2026-02").empty());
  EXPECT_GT(AddEmployee(engine, "EMP004", "Chebet Ruto", 20000), 0);
}

TEST_F(BackupRoundTripTest, CopyFromOneInstallationRestoresIntoAnother) {
  std::string copy_base64;
  json original;
  {
    EngineServer first;
    int jane = AddEmployee(first, "EMP001", "Jane Wanjiku", 50000);
    Payslip(first, jane, "2026-03");
    Advance(first, jane, 2500, "MPESA-C3");
    original = Records(first);
    json run = Post(first, "/api/quelvo/backup/run-now",
                    {{"passphrase", kPassword}, {"downloadBase64", true}});
    copy_base64 = run["dataBase64"];
  }

  EngineServer second;
  // An employee that exists only on the second installation; the successful restore must replace
  // it.
  AddEmployee(second, "EMP777", "Someone Else", 10000);
  // A wrong password gets 403, with a message that does not tell a bad password from a damaged
  // file.
  json wrong = Post(second, "/api/quelvo/backup/restore",
                    {{"passphrase", "Other-Pass"}, {"dataBase64", copy_base64}}, 403);
  EXPECT_EQ(wrong["error"], "Incorrect backup password or damaged backup file.");

  json restored = Post(second, "/api/quelvo/backup/restore",
                       {{"passphrase", kPassword}, {"dataBase64", copy_base64}});
  EXPECT_EQ(restored["ok"], true);
  // Equality with the first installation's records proves the restore replaced the local employee
  // instead of merging with it.
  EXPECT_EQ(Records(second), original);
}

}  // namespace
}  // namespace hrp
