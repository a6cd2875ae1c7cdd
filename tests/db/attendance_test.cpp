// RecordAttendance, AttendanceDeductionFor and GetAttendanceLog: pricing of unpaid days, the
// input checks, and the per-month sum the bulk payroll deducts.
#include <limits>
#include <string>
#include <vector>

#include "payroll_fixture.h"

namespace hrp {
namespace {

using testing::PayrollDbTest;

class AttendanceTest : public PayrollDbTest {};

// The daily rate is gross / work days, kept unrounded, times the unpaid days, and then rounded
// once to cents. For example, 50000 / 26 = 1923.0769…, and × 3 = 5769.23, whereas rounding the
// rate first would give 1923.08 × 3 = 5769.24.
TEST_F(AttendanceTest, UnpaidDaysArePricedAtTheUnroundedDailyRate) {
  struct Row {
    const char* name;
    double monthly_gross;
    int32_t work_days;
    double worked, leave, unpaid;
    double deduction;
  };
  const std::vector<Row> rows = {
      {"44000 over 22 days, 1.5 unpaid", 44000, 22, 20.5, 0, 1.5, 3000.00},
      {"50000 over 26 days, 1 unpaid: rounded once", 50000, 26, 25, 0, 1, 1923.08},
      {"50000 over 26 days, 3 unpaid: rate not rounded first", 50000, 26, 23, 0, 3, 5769.23},
      {"paid leave only", 44000, 22, 0, 2, 0, 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Log numbers continue across rows, so row n expects ATT-2026-000n.
    ChangeSettings([&](THrSettings& s) { s.standard_work_days = r.work_days; });
    const int32_t id = AddEmployee("EMP00" + std::to_string(++n), r.monthly_gross);
    TAttendanceLogRecord log;
    std::string error;
    ASSERT_TRUE(
        db().RecordAttendance(id, "2026-11", r.worked, r.leave, r.unpaid, " note ", log, error))
        << error;
    EXPECT_EQ(log.unpaid_deduction_kes, r.deduction);
    EXPECT_EQ(log.log_no, "ATT-2026-000" + std::to_string(n));
    EXPECT_EQ(log.days_worked, r.worked);
    EXPECT_EQ(log.paid_leave_days, r.leave);
    EXPECT_EQ(log.unpaid_absent_days, r.unpaid);
    EXPECT_EQ(log.notes, "note");
  }
}

TEST_F(AttendanceTest, StoredLogReadsBackWithItsEmployee) {
  const int32_t id = AddEmployee("EMP001", 44000);
  TAttendanceLogRecord log;
  std::string error;
  // The day counts are stored rounded to two decimals, but the deduction below is priced on the
  // unrounded 0.255.
  ASSERT_TRUE(db().RecordAttendance(id, "", 20.333, 0.5, 0.255, "", log, error)) << error;
  TAttendanceLogRecord read;
  ASSERT_TRUE(db().GetAttendanceLog(" " + log.log_no + " ", read));
  EXPECT_EQ(read.id, log.id);
  EXPECT_EQ(read.employee_id, id);
  EXPECT_EQ(read.staff_no, "EMP001");
  EXPECT_EQ(read.full_name, "Employee EMP001");
  EXPECT_EQ(read.payroll_month, "2026-11");  // empty month is the current one
  EXPECT_EQ(read.days_worked, 20.33);        // day counts keep two decimals
  EXPECT_EQ(read.paid_leave_days, 0.5);
  EXPECT_EQ(read.unpaid_absent_days, 0.26);
  // The deduction prices the day count as typed: 2000 a day x 0.255.
  EXPECT_EQ(read.unpaid_deduction_kes, 510.00);
  EXPECT_EQ(read.created_at, "2026-11-15 10:00:00");
  // A blank number finds nothing and clears the record.
  EXPECT_FALSE(db().GetAttendanceLog("  ", read));
  EXPECT_EQ(read.log_no, "");
  EXPECT_FALSE(db().GetAttendanceLog("ATT-2026-0404", read));
}

TEST_F(AttendanceTest, RefusalsAreCheckedInOrderAndWriteNothing) {
  const int32_t id = AddEmployee("EMP001", 44000);
  struct Row {
    const char* name;
    int32_t id;
    std::string month;
    double worked, leave, unpaid;
    std::string error;
  };
  const std::string month_error = "Please provide a valid payroll month in YYYY-MM format.";
  const std::string negative_error =
      "Days worked, paid leave days, and unpaid absent days cannot be negative.";
  const std::string empty_error =
      "Please enter at least one worked, paid leave, or unpaid absent day.";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Checks run in this order: month, negatives, empty, employee. NaN is refused as a negative, and
  // 0.004 + 0.004 days counts as no days at all.
  const std::vector<Row> rows = {
      {"bad month", id, "2026-13", 1, 0, 0, month_error},
      {"month before negatives", id, "11-2026", -1, 0, 0, month_error},
      {"negative worked", id, "2026-11", -0.5, 2, 0, negative_error},
      {"negative leave", id, "2026-11", 2, -0.5, 0, negative_error},
      {"negative unpaid", id, "2026-11", 2, 0, -0.5, negative_error},
      {"NaN unpaid", id, "2026-11", 2, 0, nan, negative_error},
      {"all zero", id, "2026-11", 0, 0, 0, empty_error},
      {"within the tolerance", id, "2026-11", 0.004, 0.004, 0, empty_error},
      {"missing employee", 404, "2026-11", 1, 0, 0, "Selected employee record was not found."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::DbSnapshot before = Snapshot();
    const int64_t changes = TotalChanges();
    TAttendanceLogRecord out;
    out.log_no = "stale";
    std::string error;
    EXPECT_FALSE(db().RecordAttendance(r.id, r.month, r.worked, r.leave, r.unpaid, "", out, error));
    EXPECT_EQ(error, r.error);
    // A refusal clears the output record's number.
    EXPECT_EQ(out.log_no, "");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(TotalChanges(), changes);
  }
}

TEST_F(AttendanceTest, DeductionForSumsOneEmployeesMonth) {
  const int32_t id = AddEmployee("EMP001", 22000);  // 1000 a day over 22 days
  const int32_t other = AddEmployee("EMP002", 22000);
  TAttendanceLogRecord log;
  std::string error;
  // November holds 1 + 0.5 unpaid days at 1000 a day, which gives 1500. The October days and the
  // other employee's days must not be counted.
  ASSERT_TRUE(db().RecordAttendance(id, "2026-11", 21, 0, 1, "", log, error)) << error;
  ASSERT_TRUE(db().RecordAttendance(id, "2026-11", 0, 0, 0.5, "", log, error)) << error;
  ASSERT_TRUE(db().RecordAttendance(id, "2026-10", 0, 0, 3, "", log, error)) << error;
  ASSERT_TRUE(db().RecordAttendance(other, "2026-11", 0, 0, 4, "", log, error)) << error;

  EXPECT_EQ(db().AttendanceDeductionFor(id, "2026-11"), 1500);
  // The month is trimmed and cut to YYYY-MM before matching.
  EXPECT_EQ(db().AttendanceDeductionFor(id, " 2026-11-01"), 1500);
  EXPECT_EQ(db().AttendanceDeductionFor(id, "2026-10"), 3000);
  EXPECT_EQ(db().AttendanceDeductionFor(id, "2026-09"), 0);
  // A bad month or an id that is not positive gives 0, not an error.
  EXPECT_EQ(db().AttendanceDeductionFor(id, "not a month"), 0);
  EXPECT_EQ(db().AttendanceDeductionFor(0, "2026-11"), 0);
  EXPECT_EQ(db().AttendanceDeductionFor(-1, "2026-11"), 0);
}

TEST_F(AttendanceTest, ZeroWorkDaysCountAsOne) {
  // A row holding 0 work days (written outside SaveSettings) must not divide by zero.
  const int32_t id = AddEmployee("EMP001", 30000);
  // The update is written straight into the settings row inside a write transaction.
  WriteTransaction tx = db().BeginWrite();
  ExecOrThrow(db().handle(), "UPDATE hr_settings SET standard_work_days = 0 WHERE id = 1;");
  tx.Commit();
  TAttendanceLogRecord log;
  std::string error;
  ASSERT_TRUE(db().RecordAttendance(id, "2026-11", 0, 0, 0.1, "", log, error)) << error;
  // With the divisor taken as 1, the whole 30000 gross is the daily rate, and 30000 × 0.1 = 3000.
  EXPECT_EQ(log.unpaid_deduction_kes, 3000);
}

}  // namespace
}  // namespace hrp
