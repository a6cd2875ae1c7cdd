// Snapshots of a database another connection holds open, and restores into it: what is copied,
// what is kept, and that a failed restore changes nothing.
#include "suite/backup/database_snapshot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/hr_payroll_db.h"
#include "suite/backup/atomic_file.h"
#include "test_support.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

// A plain connection for building and inspecting test databases.
class Db {
 public:
  // sqlite3_open creates the file if it is absent and hands back a handle even when opening fails,
  // so the error text is read from that handle and the destructor still closes it.
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
  }
  ~Db() { sqlite3_close_v2(db_); }
  // Copying is deleted so each handle is closed exactly once, by the one object that opened it.
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // sqlite3_exec runs every semicolon-separated statement in the string in turn and stops at the
  // first one that fails; the failure is recorded with ADD_FAILURE rather than ending the test.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "");
    }
    // The error text is allocated by SQLite and must be released with sqlite3_free, which does
    // nothing when it is still null.
    sqlite3_free(error);
  }
  // Every row of a one-column query, as text, joined by ",".
  std::string Column(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string out;
    // Only the first statement of the string is compiled, so callers pass a single query.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    // The loop ends at SQLITE_DONE or at any step error alike, so an error part-way simply
    // shortens the list.
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!out.empty()) out += ",";
      const unsigned char* text = sqlite3_column_text(statement, 0);
      // SQL NULL is written as the word NULL, so the rows 'a', NULL, 'b' come out as "a,NULL,b".
      out += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Builds a database file with the given SQL and returns its bytes.
std::string DatabaseBytes(const hrp::testing::TempDir& dir, const std::string& name,
                          const std::string& sql) {
  std::string path = dir / name;
  {
    // The inner block closes the connection before the file is read, so the returned bytes are the
    // finished file.
    Db db(path);
    db.Exec(sql);
  }
  return hrp::testing::ReadFile(path);
}

// Each test starts from a live WAL database under data/ holding staff, notes and a table whose
// name needs quoting, plus an empty temp folder for the restore's working files.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temp folder must exist because TempLeftovers iterates it, and directory_iterator throws
    // on a missing folder.
    fs::create_directories(temp_folder_);
    fs::create_directories(dir_ / "data");
    // This connection closes when SetUp returns; WAL mode is stored in the file and stays on.
    Db live(live_path_);
    // The third table's real name is odd "quoted" name, so every statement that names it must
    // double the inner quotes.
    live.Exec(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE staff (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
        "CREATE TABLE notes (body TEXT);"
        "CREATE TABLE \"odd \"\"quoted\"\" name\" (v TEXT);"
        "INSERT INTO staff (name) VALUES ('live-1'), ('live-2'), ('live-3');"
        "INSERT INTO notes VALUES ('kept note');"
        "INSERT INTO \"odd \"\"quoted\"\" name\" VALUES ('live odd');");
  }

  // A backup database with the same staff and odd tables but other rows, and no notes table.
  std::string BackupBytes(const std::string& extra_sql = "") {
    // Rows b-1, b-2 and b-gone get ids 1 to 3, then id 3 is deleted, leaving two rows while the
    // staff counter in sqlite_sequence stays at 3. The file name is fixed, so a second call only
    // works once the earlier file has been removed.
    return DatabaseBytes(work_, "backup.sqlite3",
                         "CREATE TABLE staff (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
                         "CREATE TABLE \"odd \"\"quoted\"\" name\" (v TEXT);"
                         "INSERT INTO staff (name) VALUES ('b-1'), ('b-2');"
                         "INSERT INTO staff (name) VALUES ('b-gone'); DELETE FROM staff WHERE id=3;"
                         "INSERT INTO \"odd \"\"quoted\"\" name\" VALUES ('backup odd');" +
                             extra_sql);
  }

  // Lists what the restore left in the temp folder; every test expects an empty list.
  std::vector<std::string> TempLeftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // dir_ holds the live database and temp folder, and work_ holds the backups being built, so
  // building a backup never touches dir_.
  hrp::testing::TempDir dir_;
  hrp::testing::TempDir work_;
  // These two initialisers use dir_, so they rely on being declared after it.
  std::string live_path_ = dir_ / "data/payroll.sqlite3";
  std::string temp_folder_ = dir_ / "updates";
};

TEST_F(RestoreTest, CopyWithoutAWholeSqliteHeaderIsRefusedBeforeAnythingChanges) {
  std::string before = hrp::testing::ReadFile(live_path_);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // 4096 bytes is longer than the 100-byte SQLite header, so this case gets past the length check
  // and fails only when opened as a database.
  std::string wrong_header(4096, '\0');
  wrong_header.replace(0, 15, "SQLite format 2");
  // Empty input and the first 99 bytes of a real file are both shorter than the header and are
  // refused as incomplete.
  const std::vector<Case> cases = {
      {"empty", "", "Backup copy appears incomplete."},
      {"99 bytes of a real header", BackupBytes().substr(0, 99), "Backup copy appears incomplete."},
      {"4 KB with another header", wrong_header, "Backup copy could not be opened."},
  };
  // All cases run against the same live file, so the checks after the loop cover all three
  // refusals together.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    RestoreResult result = RestoreDatabase(live_path_, temp_folder_, row.bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, row.message);
  }
  EXPECT_EQ(hrp::testing::ReadFile(live_path_), before);
  // No safety copy exists, so each refusal happened before the pre-restore copy was made.
  EXPECT_FALSE(fs::exists(live_path_ + ".pre_restore.bak"));
}

TEST_F(RestoreTest, ReplacesBackedUpTablesAndKeepsTheOthers) {
  // The rows are then read through this connection, which was opened before the restore, so the
  // restored data must be visible to a connection already open.
  Db live(live_path_);  // held open throughout, as the payroll store holds its connection

  RestoreResult result = RestoreDatabase(live_path_, temp_folder_, BackupBytes());

  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.error, "");
  // Only b-1 and b-2 remain: every live staff row is replaced and the deleted b-gone row does not
  // come back.
  EXPECT_EQ(live.Column("SELECT name FROM staff ORDER BY id"), "b-1,b-2");
  EXPECT_EQ(live.Column("SELECT v FROM \"odd \"\"quoted\"\" name\""), "backup odd");
  EXPECT_EQ(live.Column("SELECT body FROM notes"), "kept note") << "table absent from the backup";
  // The counter is 3 because of the deleted b-gone row, so the next insert gets id 4 and not 3,
  // which the highest remaining id of 2 would otherwise suggest.
  EXPECT_EQ(live.Column("SELECT seq FROM sqlite_sequence WHERE name='staff'"), "3")
      << "the counters come from the backup, so id 3 is not handed out again";
  live.Exec("INSERT INTO staff (name) VALUES ('after')");
  EXPECT_EQ(live.Column("SELECT id FROM staff WHERE name='after'"), "4");
  EXPECT_EQ(live.Column("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(RestoreTest, KeepsTheStateFromJustBeforeAsPreRestoreCopy) {
  std::string bak = live_path_ + ".pre_restore.bak";
  // The old safety copy is plain text; opening it below as a database only works if the restore
  // overwrote it.
  hrp::testing::WriteFile(bak, "an older safety copy");

  ASSERT_TRUE(RestoreDatabase(live_path_, temp_folder_, BackupBytes()).ok);

  // The copy holds all three live staff rows and the notes table, so it shows the whole live state
  // from just before the restore.
  Db before(bak);
  EXPECT_EQ(before.Column("SELECT name FROM staff ORDER BY id"), "live-1,live-2,live-3");
  EXPECT_EQ(before.Column("SELECT body FROM notes"), "kept note");
}

TEST_F(RestoreTest, FailedTableCopyIsReportedAndLeavesTheLiveRecordsUntouched) {
  Db live(live_path_);
  struct Case {
    const char* name;
    std::string extra_sql;
  };
  // Each case adds one table the live database cannot take. The staff and odd tables would copy
  // fine on their own, so unchanged rows show that the whole restore is undone.
  const std::vector<Case> cases = {
      {"table the live database lacks",
       "CREATE TABLE newer_feature (x); INSERT INTO newer_feature "
       "VALUES (1);"},
      {"table with other columns",
       "CREATE TABLE notes (body TEXT, extra TEXT); INSERT INTO notes "
       "VALUES ('a', 'b');"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // BackupBytes always builds backup.sqlite3, and on an existing file its CREATE TABLE
    // statements would fail, so the previous case's file is removed first.
    fs::remove(work_ / "backup.sqlite3");
    RestoreResult result = RestoreDatabase(live_path_, temp_folder_, BackupBytes(row.extra_sql));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "Could not restore your records from this backup copy; your current records were "
              "left unchanged.");
    EXPECT_EQ(live.Column("SELECT name FROM staff ORDER BY id"), "live-1,live-2,live-3");
    EXPECT_EQ(live.Column("SELECT v FROM \"odd \"\"quoted\"\" name\""), "live odd");
    EXPECT_EQ(live.Column("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(TempLeftovers().empty());
  }
  // Exec records a failure if the restore left the database locked, so this insert checks the
  // connection can still write.
  live.Exec("INSERT INTO staff (name) VALUES ('still writable')");
}

TEST_F(RestoreTest, MissingLiveDatabaseBecomesTheBackupCopy) {
  std::string bytes = BackupBytes();
  // Neither the file nor its new/data folders exist yet.
  std::string fresh = dir_ / "new/data/payroll.sqlite3";

  RestoreResult result = RestoreDatabase(fresh, temp_folder_, bytes);

  ASSERT_TRUE(result.ok) << result.error;
  // With no live database, the backup bytes are written out unchanged as the new file.
  EXPECT_EQ(hrp::testing::ReadFile(fresh), bytes);
  // There was nothing to save, so no pre-restore copy is made.
  EXPECT_FALSE(fs::exists(fresh + ".pre_restore.bak"));
}

TEST(SnapshotTest, CopiesCommittedRowsStillInTheWriteAheadLog) {
  hrp::testing::TempDir dir;
  std::string path = dir / "live.sqlite3";
  Db live(path);
  // wal_autocheckpoint=0 keeps the committed rows in the -wal file and out of the main file, so
  // copying the main file alone would lose them.
  live.Exec(
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
      "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one'), ('two');");
  ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the rows must still be in the log";

  std::optional<std::string> bytes = SnapshotDatabase(path, dir / "updates");

  ASSERT_TRUE(bytes.has_value());
  // The first 15 bytes are the SQLite 3 format marker.
  EXPECT_EQ(bytes->substr(0, 15), "SQLite format 3");
  hrp::testing::WriteFile(dir / "copy.sqlite3", *bytes);
  Db copy(dir / "copy.sqlite3");
  EXPECT_EQ(copy.Column("SELECT v FROM t ORDER BY rowid"), "one,two");
  // fs::is_empty throws on a missing folder, so this also shows the snapshot leaves the updates
  // folder in place.
  EXPECT_TRUE(fs::is_empty(dir / "updates")) << "the snapshot file is removed";
}

TEST(SnapshotTest, MissingDatabaseGivesNothing) {
  hrp::testing::TempDir dir;
  EXPECT_FALSE(SnapshotDatabase(dir / "absent.sqlite3", dir / "updates").has_value());
}

// A file SQLite cannot open is still returned as a snapshot, holding exactly its own bytes.
TEST(SnapshotTest, FileThatIsNotADatabaseFallsBackToItsOwnBytes) {
  hrp::testing::TempDir dir;
  hrp::testing::WriteFile(dir / "odd.db", "not a database at all, just text");

  std::optional<std::string> bytes = SnapshotDatabase(dir / "odd.db", dir / "updates");

  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "not a database at all, just text");
  EXPECT_TRUE(fs::is_empty(dir / "updates"));
}

// The payroll store keeps its connection open across a restore and sees the restored rows.
class StoreRestoreTest : public ::testing::Test {
 protected:
  // A failing ASSERT here returns only from this helper, and the test carries on after it.
  static void AddEmployee(THrPayrollDB& store, const std::string& staff_no,
                          const std::string& name) {
    TEmployeeInput input;
    input.staff_no = staff_no;
    input.full_name = name;
    input.basic_salary_kes = 50'000;
    int32_t id = 0;
    std::string error;
    ASSERT_TRUE(store.SaveEmployee(input, id, error)) << error;
  }
  // Names are joined by commas in id order, giving the same form as Db::Column.
  static std::string Names(THrPayrollDB& store) {
    std::string names;
    for (ResultSet rows = store.OpenQuery("SELECT full_name FROM employees ORDER BY id");
         !rows.Eof(); rows.Next()) {
      names += (names.empty() ? "" : ",") + rows.Text("full_name");
    }
    return names;
  }

  hrp::testing::TempDir source_dir_;
  hrp::testing::TempDir live_dir_;
};

TEST_F(StoreRestoreTest, LiveStoreSeesRestoredRowsAndStaysUsable) {
  std::string backup;
  {
    THrPayrollDB source(source_dir_ / "data/hr_payroll.sqlite3");
    AddEmployee(source, "EMP001", "Achieng Otieno");
    AddEmployee(source, "EMP002", "Baraka Mwangi");
    std::optional<std::string> bytes =
        SnapshotDatabase(source_dir_ / "data/hr_payroll.sqlite3", source_dir_ / "updates");
    ASSERT_TRUE(bytes.has_value());
    backup = *bytes;
  }
  // The live store keeps this connection open through the restore and reads the results with it.
  THrPayrollDB live(live_dir_ / "data/hr_payroll.sqlite3");
  AddEmployee(live, "EMP009", "Wanjiru Kamau");

  RestoreResult result =
      RestoreDatabase(live_dir_ / "data/hr_payroll.sqlite3", live_dir_ / "updates", backup);

  ASSERT_TRUE(result.ok) << result.error;
  // EMP009 existed only in the live store and is gone, replaced by the backup's two employees.
  EXPECT_EQ(Names(live), "Achieng Otieno,Baraka Mwangi");
  // The store can still save after the restore, and the new row sorts after the restored ones.
  AddEmployee(live, "EMP003", "Chebet Ruto");
  EXPECT_EQ(Names(live), "Achieng Otieno,Baraka Mwangi,Chebet Ruto");
}

TEST_F(StoreRestoreTest, FailedRestoreLeavesTheStoreDataIntact) {
  std::string backup;
  {
    THrPayrollDB source(source_dir_ / "data/hr_payroll.sqlite3");
    AddEmployee(source, "EMP001", "Achieng Otieno");
    // A second connection adds a table the live store does not have, so restoring this backup must
    // fail.
    Db extra(source_dir_ / "data/hr_payroll.sqlite3");
    extra.Exec(
        "CREATE TABLE from_a_newer_version (x); INSERT INTO from_a_newer_version VALUES (1)");
    backup = *SnapshotDatabase(source_dir_ / "data/hr_payroll.sqlite3", source_dir_ / "updates");
  }
  THrPayrollDB live(live_dir_ / "data/hr_payroll.sqlite3");
  AddEmployee(live, "EMP009", "Wanjiru Kamau");

  RestoreResult result =
      RestoreDatabase(live_dir_ / "data/hr_payroll.sqlite3", live_dir_ / "updates", backup);

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, kRestoreRecordsFailed);
  // After the failed restore the live store still holds exactly its own employee and can still
  // save.
  EXPECT_EQ(Names(live), "Wanjiru Kamau");
  AddEmployee(live, "EMP010", "Otieno Odhiambo");
  EXPECT_EQ(Names(live), "Wanjiru Kamau,Otieno Odhiambo");
}

}  // namespace
}  // namespace hrp
