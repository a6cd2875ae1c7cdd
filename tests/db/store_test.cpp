// The store's connection and schema: folder creation, migrations, constraints, clean close.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "db/hr_payroll_db.h"
#include "test_support.h"

namespace hrp {
namespace {

// Returns -1 when the query yields no row at all, so a test that expects a count can tell an empty
// result from a count of zero.
int64_t CountRows(THrPayrollDB& db, const std::string& sql) {
  ResultSet rs = db.OpenQuery(sql);
  return rs.Eof() ? -1 : rs.row().Int(0);
}

// Runs SQL on a plain connection, outside the store; returns sqlite's result code.
int ExecRaw(const std::string& path, const std::string& sql) {
  // Opens a plain connection, bypassing the store's folder creation and migrations, so a test can
  // lay out an old schema before the store first sees the file.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // sqlite3_exec runs each statement in the string in turn, so one call can both create a table
  // and insert a row into it.
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

// Each call commits its own write transaction, and only the staff number varies. Calling it twice
// with the same number is expected to raise DbError, as the duplicate-staff case in
// ConstraintsHold relies on.
void InsertEmployee(THrPayrollDB& db, const char* staff_no) {
  WriteTransaction tx = db.BeginWrite();
  db.Prepare(
        "INSERT INTO employees (staff_no, full_name, job_title, dept_name, kra_pin, sha_no, "
        "nssf_no, phone, bank_account, created_at) VALUES (:sn, 'A', '', '', '', '', '', '', '', "
        "'2026-01-01 00:00:00');")
      .Bind(":sn", staff_no)
      .Run();
  tx.Commit();
}

// Only :no and :eid are bound per use. The month is fixed at '2026-11', so two inserts for one
// employee differ only in payslip number.
const char* kPayslipInsert =
    "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
    "house_allowance_kes, transport_allowance_kes, bonus_overtime_kes, unpaid_absent_ded_kes, "
    "gross_pay_kes, nssf_employee_kes, nssf_employer_kes, sha_kes, housing_levy_emp_kes, "
    "housing_levy_er_kes, taxable_pay_kes, gross_tax_kes, personal_relief_kes, paye_kes, "
    "advance_recovered_kes, total_deductions_kes, net_pay_kes, open_advances_after_kes, "
    "payment_channel, payment_ref, notes, created_at) VALUES (:no, :eid, '2026-11', 1, 0, 0, 0, 0, "
    "1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'Bank EFT', '', '', '2026-11-30 10:00:00');";

// The three folders a/b/c do not exist beforehand, so the constructor must create the whole chain.
// The check then expects exactly one sqlite_master row per table, WAL journaling, and foreign keys
// switched on.
TEST(StoreTest, CreatesMissingFoldersAndTheFiveTables) {
  testing::TempDir dir;
  std::string path = dir / "a/b/c/hr_payroll.sqlite3";
  THrPayrollDB db(path);
  EXPECT_TRUE(std::filesystem::exists(path));
  for (const char* table :
       {"hr_settings", "employees", "salary_advances", "attendance_logs", "payslips"}) {
    SCOPED_TRACE(table);
    Statement st = db.Prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=:t;");
    st.Bind(":t", table);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), 1);
  }
  ResultSet mode = db.OpenQuery("PRAGMA journal_mode;");
  EXPECT_EQ(mode.row().Text(0), "wal");
  ResultSet fk = db.OpenQuery("PRAGMA foreign_keys;");
  EXPECT_EQ(fk.row().Int(0), 1);
}

// The hand-made table lacks overtime_pay_kes and other_deductions_kes. Opening it through the
// store must add both columns, and the existing row must read 0 in each while keeping its own net
// pay.
TEST(StoreTest, OldPayslipsTableGainsTheTwoNewerColumnsWithZero) {
  testing::TempDir dir;
  std::string path = dir / "hr_payroll.sqlite3";
  ASSERT_EQ(ExecRaw(path,
                    "CREATE TABLE payslips (id INTEGER PRIMARY KEY AUTOINCREMENT, payslip_no TEXT "
                    "NOT NULL UNIQUE, employee_id INTEGER NOT NULL, payroll_month TEXT NOT NULL, "
                    "net_pay_kes REAL NOT NULL);"
                    "INSERT INTO payslips (payslip_no, employee_id, payroll_month, net_pay_kes) "
                    "VALUES ('SLP-2025-0001', 1, '2025-01', 100.0);"),
            SQLITE_OK);
  {
    // Scoped so that this first store is closed before the file is opened again below.
    THrPayrollDB db(path);
    ResultSet rs = db.OpenQuery(
        "SELECT overtime_pay_kes, other_deductions_kes, net_pay_kes FROM payslips;");
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Real("overtime_pay_kes"), 0.0);
    EXPECT_EQ(rs.Real("other_deductions_kes"), 0.0);
    EXPECT_EQ(rs.Real("net_pay_kes"), 100.0);
  }
  // Reopening a current database changes nothing and raises nothing.
  THrPayrollDB again(path);
  // One row proves the second open neither duplicated nor dropped data. A count of 2 proves each
  // new column exists exactly once, because column names are unique within a table.
  EXPECT_EQ(CountRows(again, "SELECT COUNT(*) FROM payslips;"), 1);
  EXPECT_EQ(CountRows(again, "SELECT COUNT(*) FROM pragma_table_info('payslips') "
                             "WHERE name IN ('overtime_pay_kes','other_deductions_kes');"),
            2);
}

TEST(StoreTest, ConstraintsHold) {
  testing::TempDir dir;
  THrPayrollDB db(dir / "hr_payroll.sqlite3");
  InsertEmployee(db, "EMP001");

  // All cases share one database and run in order, and each is expected to raise DbError. Only
  // employee EMP001 exists, and the tests address it as id 1.
  struct Case {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"second settings row", [&] {
         // Id 2 is used because a settings row is already expected to exist, and the store must
         // refuse a second one.
         db.Prepare("INSERT INTO hr_settings (id, org_name, org_preset, tagline, address_line, "
                    "phone_email, employer_kra_pin, employer_nssf_sha_info, bank_disburse_info, "
                    "dept_label, payslip_footer, logo_data_uri, brand_color, sign1_title, "
                    "sign2_title, sign3_title) VALUES (2,'','','','','','','','','','','','','',"
                    "'','');")
             .Run();
       }},
      {"duplicate staff number", [&] { InsertEmployee(db, "EMP001"); }},
      {"advance for a missing employee", [&] {
         // Employee 999 does not exist, so this insert relies on the foreign keys being enabled.
         db.Prepare("INSERT INTO salary_advances (voucher_no, employee_id, advance_month, reason, "
                    "ref_code, amount_kes, gross_salary_kes, open_advances_after_kes, created_at) "
                    "VALUES ('SADV-2026-0001', 999, '2026-11', '', '', 1, 1, 1, '');")
             .Run();
       }},
      {"attendance for a missing employee", [&] {
         db.Prepare("INSERT INTO attendance_logs (log_no, employee_id, payroll_month, notes, "
                    "created_at) VALUES ('ATT-2026-0001', 999, '2026-11', '', '');")
             .Run();
       }},
      {"payslip for a missing employee",
       [&] { db.Prepare(kPayslipInsert).Bind(":no", "SLP-2026-0009").Bind(":eid", 999).Run(); }},
      {"second payslip for the month", [&] {
         // The first insert is expected to succeed. The second uses a fresh payslip number, so its
         // failure can only come from a second payslip for the same employee and month.
         db.Prepare(kPayslipInsert).Bind(":no", "SLP-2026-0001").Bind(":eid", 1).Run();
         db.Prepare(kPayslipInsert).Bind(":no", "SLP-2026-0002").Bind(":eid", 1).Run();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.write(), DbError);
  }
}

// The update and the failing insert share one transaction. The exception leaves the block before
// Commit, so the transaction object must undo the update as it is destroyed.
TEST(StoreTest, FailedOperationRollsBackEveryStatement) {
  testing::TempDir dir;
  THrPayrollDB db(dir / "hr_payroll.sqlite3");
  InsertEmployee(db, "EMP001");
  try {
    WriteTransaction tx = db.BeginWrite();
    db.Prepare("UPDATE employees SET open_advances_kes = 500 WHERE id = 1;").Run();
    // Employee 999 does not exist, so the foreign key on payslips rejects this row.
    db.Prepare(kPayslipInsert).Bind(":no", "SLP-2026-0001").Bind(":eid", 999).Run();  // fails
    tx.Commit();
  } catch (const DbError&) {
  }
  ResultSet rs = db.OpenQuery("SELECT open_advances_kes FROM employees WHERE id = 1;");
  // 0 rather than 500 shows the earlier update in the same transaction was rolled back.
  EXPECT_EQ(rs.Real("open_advances_kes"), 0.0);
  // The connection is usable again afterwards.
  InsertEmployee(db, "EMP002");
  EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM employees;"), 2);
}

TEST(StoreTest, CleanCloseLeavesAnEmptyWriteAheadLog) {
  testing::TempDir dir;
  std::string path = dir / "hr_payroll.sqlite3";
  {
    THrPayrollDB db(path);
    // Fifty separate commits make the write-ahead log grow past zero while the store is open.
    for (int i = 0; i < 50; ++i) InsertEmployee(db, ("EMP" + std::to_string(100 + i)).c_str());
    EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path + "-wal", ec);
  // Either outcome counts as a clean close: the -wal file may be gone, which sets ec, or left at
  // zero length.
  EXPECT_TRUE(ec || size == 0);
  THrPayrollDB reopened(path);
  EXPECT_EQ(CountRows(reopened, "SELECT COUNT(*) FROM employees;"), 50);
}

TEST(StoreTest, OpenQueryReportsABadStatementAfterItsRetry) {
  testing::TempDir dir;
  THrPayrollDB db(dir / "hr_payroll.sqlite3");
  // The statement names a table that does not exist. After the error, a normal query must still
  // work on the same connection.
  EXPECT_THROW(db.OpenQuery("SELECT nope FROM nowhere;"), DbError);
  EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM employees;"), 0);
}

}  // namespace
}  // namespace hrp
