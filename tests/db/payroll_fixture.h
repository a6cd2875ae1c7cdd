// A fresh payroll database per test with the clock pinned to 15 November 2026, plus the small
// helpers the payroll tests share: adding employees, changing settings, counting rows and
// taking a snapshot of everything an operation could have written.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "db/hr_payroll_db.h"
#include "format/clock.h"
#include "test_support.h"

namespace hrp::testing {

// Everything a payroll operation may change: row counts of the four data tables and every
// employee's open advances.
struct DbSnapshot {
  int64_t employees = 0;
  int64_t advances = 0;
  int64_t attendance = 0;
  int64_t payslips = 0;
  std::map<int64_t, double> open_advances;
  bool operator==(const DbSnapshot&) const = default;
};

class PayrollDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 10;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_isdst = -1;
    const std::time_t pinned = std::mktime(&tm);
    SetClockForTesting([pinned] { return pinned; });
    db_ = std::make_unique<THrPayrollDB>(dir_ / "data/hr_payroll.sqlite3");
  }
  void TearDown() override {
    db_.reset();
    SetClockForTesting({});
  }

  THrPayrollDB& db() { return *db_; }

  int32_t AddEmployee(const std::string& staff_no, double basic, double house = 0,
                      double transport = 0, const std::string& pay_channel = "") {
    TEmployeeInput in;
    in.staff_no = staff_no;
    in.full_name = "Employee " + staff_no;
    in.job_title = "Officer";
    in.dept_name = "Finance";
    in.pay_channel = pay_channel;
    in.basic_salary_kes = basic;
    in.house_allowance_kes = house;
    in.transport_allowance_kes = transport;
    int32_t id = 0;
    std::string error;
    EXPECT_TRUE(db().SaveEmployee(in, id, error)) << error;
    return id;
  }

  // Sets an employee's open advance balance directly, bypassing the cap shield, to stage the
  // recovery cases.
  void SetOpenAdvances(int32_t id, double amount) {
    WriteTransaction tx = db().BeginWrite();
    db().Prepare("UPDATE employees SET open_advances_kes = :oa WHERE id = :id;")
        .Bind(":oa", amount)
        .Bind(":id", id)
        .Run();
    tx.Commit();
  }

  double OpenAdvances(int32_t id) {
    Statement st = db().Prepare("SELECT open_advances_kes FROM employees WHERE id = :id;");
    st.Bind(":id", id);
    return st.Step() ? st.Real(0) : -1;
  }

  template <typename Change>
  void ChangeSettings(Change change) {
    THrSettings s;
    db().LoadSettings(s);
    change(s);
    std::string error;
    ASSERT_TRUE(db().SaveSettings(s, error)) << error;
  }

  int64_t Count(const std::string& table) {
    ResultSet rs = db().OpenQuery("SELECT COUNT(*) FROM " + table + ";");
    return rs.row().Int(0);
  }

  DbSnapshot Snapshot() {
    DbSnapshot s;
    s.employees = Count("employees");
    s.advances = Count("salary_advances");
    s.attendance = Count("attendance_logs");
    s.payslips = Count("payslips");
    for (ResultSet rs = db().OpenQuery("SELECT id, open_advances_kes FROM employees;"); !rs.Eof();
         rs.Next())
      s.open_advances[rs.Int("id")] = rs.Real("open_advances_kes");
    return s;
  }

  // Rows changed on this connection so far, rolled-back ones included: a refusal must not move it.
  int64_t TotalChanges() { return sqlite3_total_changes64(db().handle()); }

  // Makes every INSERT into `table` fail, to stand for a fault between an operation's two writes
  // (its UPDATE of the employee has already run when the INSERT is refused).
  void BreakInsertsInto(const std::string& table) {
    ExecOrThrow(db().handle(), ("CREATE TEMP TRIGGER break_insert BEFORE INSERT ON main." + table +
                                " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;")
                                   .c_str());
  }

  TempDir dir_;
  std::unique_ptr<THrPayrollDB> db_;
};

}  // namespace hrp::testing
