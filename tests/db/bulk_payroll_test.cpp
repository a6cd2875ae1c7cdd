// RunBulkPayroll: order, skips, attendance deductions, batch references, stopping at the first
// refusal with earlier payslips kept, and the all-skipped message.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "payroll_fixture.h"

namespace hrp {
namespace {

using testing::PayrollDbTest;

class BulkPayrollTest : public PayrollDbTest {
 protected:
  // The helper's order differs from RunBulkPayroll's: month, channel, batch, then the overtime and
  // check-off amounts.
  bool Run(TBulkPayrollResult& result, std::string& error, const std::string& month = "2026-11",
           const std::string& channel = "", const std::string& batch = "", double overtime = 0,
           double other = 0) {
    return db().RunBulkPayroll(month, channel, batch, overtime, other, result, error);
  }

  // Looks up the employee's payslip number for the month and loads it. When there is none, the
  // default record with an empty payslip_no is returned, which the tests use to show that nothing
  // was written.
  TPayslipRecord PayslipOf(int32_t id, const std::string& month = "2026-11") {
    Statement st = db().Prepare(
        "SELECT payslip_no FROM payslips WHERE employee_id = :eid AND payroll_month = :pm;");
    st.Bind(":eid", id).Bind(":pm", month);
    TPayslipRecord p;
    if (st.Step()) db().GetPayslip(st.Text(0), p);
    return p;
  }
};

// Payslip numbers follow the order in which employees are paid. As text, EMP010 sorts before EMP10
// because '0' is less than '1' at the fourth character.
TEST_F(BulkPayrollTest, PaysInTextOrderOfStaffNumbers) {
  const int32_t ten = AddEmployee("EMP010", 20000);
  const int32_t two = AddEmployee("EMP002", 20000);
  const int32_t short_ten = AddEmployee("EMP10", 20000);
  TBulkPayrollResult result;
  std::string error;
  ASSERT_TRUE(Run(result, error)) << error;
  EXPECT_EQ(result.generated, 3);
  // Text order: EMP002, EMP010, EMP10.
  EXPECT_EQ(PayslipOf(two).payslip_no, "SLP-2026-0001");
  EXPECT_EQ(PayslipOf(ten).payslip_no, "SLP-2026-0002");
  EXPECT_EQ(PayslipOf(short_ten).payslip_no, "SLP-2026-0003");
}

TEST_F(BulkPayrollTest, SkipsEmployeesAlreadyPaidAndTotalsTheRest) {
  const int32_t a = AddEmployee("EMP001", 40000, 6000, 4000);
  const int32_t b = AddEmployee("EMP002", 20000);
  const int32_t c = AddEmployee("EMP003", 9000);
  TPayslipInput single;
  single.employee_id = b;
  single.payroll_month = "2026-11";
  TPayslipRecord paid;
  std::string error;
  // Paying b on its own first makes the bulk run skip it.
  ASSERT_TRUE(db().GeneratePayslip(single, paid, error)) << error;

  TBulkPayrollResult result;
  ASSERT_TRUE(Run(result, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(result.generated, 2);
  EXPECT_EQ(result.skipped, 1);
  // The total counts only payslips this run generated, not the skipped one.
  EXPECT_EQ(result.total_net_kes, 39029.15 + 8025.00);
  EXPECT_EQ(PayslipOf(a).net_pay_kes, 39029.15);
  EXPECT_EQ(PayslipOf(c).net_pay_kes, 8025.00);
  EXPECT_EQ(PayslipOf(b).payslip_no, paid.payslip_no);  // untouched
}

TEST_F(BulkPayrollTest, AllSkippedIsTheDuplicateMonthMessage) {
  for (const char* staff : {"EMP001", "EMP002", "EMP003"}) AddEmployee(staff, 20000);
  TBulkPayrollResult result;
  std::string error;
  ASSERT_TRUE(Run(result, error)) << error;

  const testing::DbSnapshot before = Snapshot();
  // "2026-11-05" is cut to the month that was already paid. The refusal still fills in the counts
  // and writes nothing.
  EXPECT_FALSE(Run(result, error, "2026-11-05"));
  EXPECT_EQ(error,
            "DUPLICATE MONTH GUARD: All 3 active employees already have payslips generated for "
            "2026-11.");
  EXPECT_EQ(result.generated, 0);
  EXPECT_EQ(result.skipped, 3);
  EXPECT_EQ(result.total_net_kes, 0);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(BulkPayrollTest, StopsAtTheFirstRefusalAndKeepsEarlierPayslips) {
  const int32_t first = AddEmployee("EMP001", 40000, 6000, 4000);
  const int32_t small = AddEmployee("EMP002", 9000);
  const int32_t last = AddEmployee("EMP003", 40000, 6000, 4000);
  TBulkPayrollResult result;
  std::string error;
  // 10000 of check-off fits the 50000 earners but not the 8025.00 left to EMP002.
  EXPECT_FALSE(Run(result, error, "2026-11", "", "", 0, 10000));
  EXPECT_EQ(error,
            "HELB / SACCO / Union check-off (KES 10,000.00) exceeds remaining net pay "
            "(KES 8,025.00) after statutory deductions and advance recovery.");
  EXPECT_EQ(result.generated, 1);
  EXPECT_EQ(result.skipped, 0);
  EXPECT_EQ(result.total_net_kes, 29029.15);
  EXPECT_EQ(PayslipOf(first).other_deductions_kes, 10000);
  EXPECT_EQ(PayslipOf(small).payslip_no, "");
  EXPECT_EQ(PayslipOf(last).payslip_no, "");

  // Run again with the input fixed: the first is skipped, the other two are paid and numbered
  // straight on from the first.
  ASSERT_TRUE(Run(result, error)) << error;
  EXPECT_EQ(result.generated, 2);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(result.total_net_kes, 8025.00 + 39029.15);
  EXPECT_EQ(PayslipOf(first).payslip_no, "SLP-2026-0001");
  EXPECT_EQ(PayslipOf(small).payslip_no, "SLP-2026-0002");
  EXPECT_EQ(PayslipOf(last).payslip_no, "SLP-2026-0003");
}

TEST_F(BulkPayrollTest, FaultInOnePayslipKeepsEarlierOnesAndLeavesThatEmployeeUntouched) {
  const int32_t first = AddEmployee("EMP001", 20000);
  const int32_t broken = AddEmployee("EMP002", 20000);
  const int32_t last = AddEmployee("EMP003", 20000);
  SetOpenAdvances(broken, 3000);
  // The temporary trigger aborts only the broken employee's payslip insert, so the fault comes
  // from inside the run rather than from its input checks.
  ExecOrThrow(db().handle(),
              ("CREATE TEMP TRIGGER break_one BEFORE INSERT ON main.payslips WHEN "
               "NEW.employee_id = " +
               std::to_string(broken) + " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;")
                  .c_str());
  TBulkPayrollResult result;
  std::string error;
  EXPECT_THROW(Run(result, error), DbError);
  // The result counts the payslip made before the throw, so it is filled in as the run goes.
  EXPECT_EQ(result.generated, 1);
  EXPECT_EQ(PayslipOf(first).payslip_no, "SLP-2026-0001");
  EXPECT_EQ(PayslipOf(broken).payslip_no, "");
  EXPECT_EQ(OpenAdvances(broken), 3000);  // its UPDATE went back with the failed INSERT
  EXPECT_EQ(PayslipOf(last).payslip_no, "");

  ExecOrThrow(db().handle(), "DROP TRIGGER temp.break_one;");
  // With the trigger gone, the broken employee is paid and its 3000 open balance is recovered.
  ASSERT_TRUE(Run(result, error)) << error;
  EXPECT_EQ(result.generated, 2);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(PayslipOf(broken).payslip_no, "SLP-2026-0002");
  EXPECT_EQ(PayslipOf(broken).advance_recovered_kes, 3000);
  EXPECT_EQ(OpenAdvances(broken), 0);
}

// Counts, per SQL text, how often a statement ran and how many rows it stepped through in full
// table scans, from the connection's own profile callback.
struct ScanLog {
  struct Entry {
    int64_t runs = 0;
    int64_t full_scan_steps = 0;
  };
  std::map<std::string, Entry> by_sql;

  // Has the form of the sqlite3_trace_v2 callback. For a profile event, the third argument is the
  // statement that finished. Using its SQL text as the key groups every run of one statement
  // together, and reading FULLSCAN_STEP with the reset flag set zeroes the counter, so each run
  // adds only its own steps.
  static int OnProfile(unsigned, void* self, void* stmt, void*) {
    auto* statement = static_cast<sqlite3_stmt*>(stmt);
    Entry& e = static_cast<ScanLog*>(self)->by_sql[sqlite3_sql(statement)];
    ++e.runs;
    e.full_scan_steps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    return 0;
  }
};

TEST_F(BulkPayrollTest, NoStatementScansAWholeTablePerPayslip) {
  // A history of older payslips, advances and attendance logs that a per-payslip scan would
  // have to walk through for every employee.
  constexpr int kEmployees = 12;
  for (int i = 1; i <= kEmployees; ++i) {
    const int32_t id = AddEmployee("EMP" + std::to_string(100 + i), 30000);
    TAttendanceLogRecord log;
    TSalaryAdvanceRecord advance;
    std::string error;
    ASSERT_TRUE(db().RecordAttendance(id, "2026-11", 21, 0, 1, "", log, error)) << error;
    ASSERT_TRUE(db().IssueSalaryAdvance(id, "2026-10", "", "", 100, advance, error)) << error;
  }
  TBulkPayrollResult result;
  std::string error;
  // Six earlier months of payslips build up the history that a per-employee scan would have to
  // walk through.
  for (const char* month : {"2026-05", "2026-06", "2026-07", "2026-08", "2026-09", "2026-10"})
    ASSERT_TRUE(Run(result, error, month)) << error;

  ScanLog log;
  sqlite3_trace_v2(db().handle(), SQLITE_TRACE_PROFILE, &ScanLog::OnProfile, &log);
  ASSERT_TRUE(Run(result, error)) << error;
  // A zero mask removes the callback before `log` goes out of scope.
  sqlite3_trace_v2(db().handle(), 0, nullptr, nullptr);
  ASSERT_EQ(result.generated, kEmployees);

  int repeated = 0;
  for (const auto& [sql, entry] : log.by_sql) {
    // Statements run once per run (the employee list) may scan; those run per employee may not.
    if (entry.runs < kEmployees) continue;
    ++repeated;
    SCOPED_TRACE(sql);
    EXPECT_EQ(entry.full_scan_steps, 0);
  }
  EXPECT_GE(repeated, 8);  // the per-employee statements were all seen
}

TEST_F(BulkPayrollTest, StoreClosesCleanlyAfterARun) {
  // The run keeps compiled statements; closing must still checkpoint and empty the log.
  for (const char* staff : {"EMP001", "EMP002"}) AddEmployee(staff, 20000);
  TBulkPayrollResult result;
  std::string error;
  ASSERT_TRUE(Run(result, error)) << error;
  const std::string path = db().path();
  // Destroying the store closes it; a missing or empty -wal file shows that the close
  // checkpointed.
  db_.reset();
  const std::string wal = path + "-wal";
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
}

TEST_F(BulkPayrollTest, AttendanceOvertimeChannelAndBatchReferenceReachEachPayslip) {
  // In November, 1 + 0.5 unpaid days at 1000 a day gives the 1500 deduction; the October days
  // belong to another month.
  const int32_t absent = AddEmployee("EMP001", 22000);  // 1000 a day over 22 days
  const int32_t mpesa = AddEmployee("EMP002", 20000, 0, 0, "M-Pesa B2C");
  TAttendanceLogRecord log;
  std::string error;
  ASSERT_TRUE(db().RecordAttendance(absent, "2026-11", 20, 0, 1, "", log, error)) << error;
  ASSERT_TRUE(db().RecordAttendance(absent, "2026-11", 0, 0, 0.5, "", log, error)) << error;
  ASSERT_TRUE(db().RecordAttendance(absent, "2026-10", 0, 0, 5, "", log, error)) << error;

  TBulkPayrollResult result;
  // The overtime goes to every employee as overtime pay; bonus_overtime stays 0.
  ASSERT_TRUE(Run(result, error, "2026-11", "", "", 2500, 0)) << error;
  const TPayslipRecord p1 = PayslipOf(absent);
  EXPECT_EQ(p1.unpaid_absent_ded_kes, 1500);
  EXPECT_EQ(p1.overtime_pay_kes, 2500);
  EXPECT_EQ(p1.bonus_overtime_kes, 0);
  EXPECT_EQ(p1.gross_pay_kes, 22000 + 2500 - 1500);
  // With a blank batch and a blank channel, the reference is BATCH-<month>-<staff no>; this
  // employee's channel is Bank EFT, while EMP002 keeps its own M-Pesa B2C.
  EXPECT_EQ(p1.payment_ref, "BATCH-2026-11-EMP001");
  EXPECT_EQ(p1.payment_channel, "Bank EFT");
  EXPECT_EQ(p1.notes, "Bulk Monthly Payroll (2026-11)");
  const TPayslipRecord p2 = PayslipOf(mpesa);
  EXPECT_EQ(p2.unpaid_absent_ded_kes, 0);
  EXPECT_EQ(p2.gross_pay_kes, 22500);
  EXPECT_EQ(p2.payment_channel, "M-Pesa B2C");
  EXPECT_EQ(result.total_net_kes, p1.net_pay_kes + p2.net_pay_kes);

  // The given channel is trimmed, and the given batch is trimmed and upper-cased before the staff
  // number is added to it.
  ASSERT_TRUE(Run(result, error, "2026-12", " Cash ", " ref-nov ")) << error;
  EXPECT_EQ(PayslipOf(absent, "2026-12").payment_ref, "REF-NOV-EMP001");
  EXPECT_EQ(PayslipOf(absent, "2026-12").payment_channel, "Cash");
  EXPECT_EQ(PayslipOf(mpesa, "2026-12").payment_ref, "REF-NOV-EMP002");
  EXPECT_EQ(PayslipOf(mpesa, "2026-12").notes, "Bulk Monthly Payroll (2026-12)");
}

TEST_F(BulkPayrollTest, InactiveEmployeesAreLeftOut) {
  AddEmployee("EMP001", 20000);
  const int32_t gone = AddEmployee("EMP002", 20000);
  {
    WriteTransaction tx = db().BeginWrite();
    // The flag is changed straight in the table, inside a write transaction.
    db().Prepare("UPDATE employees SET is_active = 0 WHERE id = :id;").Bind(":id", gone).Run();
    tx.Commit();
  }
  TBulkPayrollResult result;
  std::string error;
  ASSERT_TRUE(Run(result, error)) << error;
  EXPECT_EQ(result.generated, 1);
  EXPECT_EQ(PayslipOf(gone).payslip_no, "");
}

TEST_F(BulkPayrollTest, RefusedRunsWriteNothing) {
  TBulkPayrollResult result;
  std::string error;
  // An empty register is refused before anything else is looked at.
  EXPECT_FALSE(Run(result, error));
  EXPECT_EQ(error, "No active employees registered yet to run bulk monthly payroll.");

  AddEmployee("EMP001", 20000);
  const testing::DbSnapshot before = Snapshot();
  const int64_t changes = TotalChanges();
  // Month 00 is refused, and so is negative overtime; neither refusal writes anything, and the
  // counts stay 0.
  EXPECT_FALSE(Run(result, error, "2026-00"));
  EXPECT_EQ(error, "Please specify a valid payroll month in YYYY-MM format (e.g. 2026-11).");
  EXPECT_FALSE(Run(result, error, "2026-11", "", "", -1, 0));
  EXPECT_EQ(error, "Bonus or overtime earnings cannot be negative.");
  EXPECT_EQ(result.generated, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(TotalChanges(), changes);
}

}  // namespace
}  // namespace hrp
