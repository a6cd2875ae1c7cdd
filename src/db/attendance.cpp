// Attendance logs: record a month's worked, paid-leave and unpaid days for one employee, price
// the unpaid days at the daily rate, and sum those deductions for the bulk payroll.
#include <cmath>

#include "db/hr_payroll_db.h"
#include "db/record_columns.h"
#include "db/statutory.h"
#include "format/clock.h"
#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp {
namespace {

// Built once and shared; GetAttendanceLog fills a record from it by column name, taking staff_no
// and full_name from the employee join.
const RecordColumns<TAttendanceLogRecord>& AttendanceColumns() {
  static const RecordColumns<TAttendanceLogRecord> columns = {
      {"id", &TAttendanceLogRecord::id},
      {"log_no", &TAttendanceLogRecord::log_no},
      {"employee_id", &TAttendanceLogRecord::employee_id},
      {"staff_no", &TAttendanceLogRecord::staff_no},
      {"full_name", &TAttendanceLogRecord::full_name},
      {"payroll_month", &TAttendanceLogRecord::payroll_month},
      {"days_worked", &TAttendanceLogRecord::days_worked},
      {"paid_leave_days", &TAttendanceLogRecord::paid_leave_days},
      {"unpaid_absent_days", &TAttendanceLogRecord::unpaid_absent_days},
      {"unpaid_deduction_kes", &TAttendanceLogRecord::unpaid_deduction_kes},
      {"notes", &TAttendanceLogRecord::notes},
      {"created_at", &TAttendanceLogRecord::created_at},
  };
  return columns;
}

// Negative, or NaN / infinite, which a plain "< 0" would let through into the stored row.
bool NotADayCount(double days) { return !std::isfinite(days) || days < 0; }

}  // namespace

// out is reset first, so a blank number or a miss returns false with an empty record; a log whose
// employee row is gone is not found because of the inner join.
bool THrPayrollDB::GetAttendanceLog(const std::string& log_no, TAttendanceLogRecord& out) {
  out = TAttendanceLogRecord{};
  const std::string number = TrimControl(log_no);
  if (number.empty()) return false;
  Statement query = Prepare(
      "SELECT l.*, e.staff_no, e.full_name FROM attendance_logs l JOIN employees e ON e.id = "
      "l.employee_id WHERE l.log_no = :ln LIMIT 1;");
  query.Bind(":ln", number);
  if (!query.Step()) return false;
  AttendanceColumns().Fill(query, out);
  return true;
}

// Sums every log for the employee and month, so logs of one and two unpaid days together deduct
// three days' worth; COALESCE turns no logs into 0. A bad id or month returns 0 without a query,
// and the statement is cached because RunBulkPayroll calls this once per employee.
double THrPayrollDB::AttendanceDeductionFor(int32_t employee_id, const std::string& payroll_month) {
  const std::string month = NormalizeMonth(payroll_month);
  if (employee_id <= 0 || month.empty()) return 0;
  CachedStatement query = PrepareCached(
      "SELECT COALESCE(SUM(unpaid_deduction_kes), 0) AS ded FROM attendance_logs WHERE "
      "employee_id = :eid AND payroll_month = :pm;");
  query->Bind(":eid", employee_id).Bind(":pm", month);
  if (!query->Step()) return 0;
  return RoundMoney(query->Real("ded"));
}

bool THrPayrollDB::RecordAttendance(int32_t employee_id, const std::string& payroll_month,
                                    double days_worked, double paid_leave_days,
                                    double unpaid_absent_days, const std::string& notes,
                                    TAttendanceLogRecord& out, std::string& error) {
  out = TAttendanceLogRecord{};
  error.clear();

  const std::string month = NormalizeMonth(payroll_month);
  if (month.empty()) {
    error = "Please provide a valid payroll month in YYYY-MM format.";
    return false;
  }
  // Each count is checked on its own, so one negative or non-finite value refuses the whole log.
  if (NotADayCount(days_worked) || NotADayCount(paid_leave_days) ||
      NotADayCount(unpaid_absent_days)) {
    error = "Days worked, paid leave days, and unpaid absent days cannot be negative.";
    return false;
  }
  // All three at zero is refused; a log of only half an unpaid day passes.
  if (days_worked + paid_leave_days + unpaid_absent_days <= kMoneyTolerance) {
    error = "Please enter at least one worked, paid leave, or unpaid absent day.";
    return false;
  }

  WriteTransaction tx = BeginWrite();

  THrSettings settings;
  LoadSettings(settings);

  double monthly_gross = 0;
  {
    Statement row = Prepare("SELECT monthly_gross_kes FROM employees WHERE id = :id LIMIT 1;");
    row.Bind(":id", employee_id);
    if (!row.Step()) {
      error = "Selected employee record was not found.";
      return false;
    }
    monthly_gross = row.Real("monthly_gross_kes");
  }

  // The daily rate keeps all its decimals; only the priced deduction is rounded, once, so that
  // 50000 / 26 days for one day gives 1923.08 rather than a twice-rounded figure.
  const double work_days = settings.standard_work_days < 1 ? 1.0 : settings.standard_work_days;
  // Only unpaid absent days are priced; worked and paid-leave days are stored but never reduce pay
  // here. Example: 50000 over 26 days with 2 unpaid days gives 3846.153..., stored as 3846.15.
  const double deduction = RoundMoney(monthly_gross / work_days * unpaid_absent_days);

  const std::string log_no = NextDocumentNo("ATT", "attendance_logs", "log_no");
  const std::string created_at = LocalTimestamp();

  {
    Statement insert = Prepare(
        "INSERT INTO attendance_logs (log_no, employee_id, payroll_month, days_worked, "
        "paid_leave_days,   unpaid_absent_days, unpaid_deduction_kes, notes, created_at) VALUES "
        "(:ln, :eid, :pm, :dw, :pl, :ua, :ud, :nt, :ca);");
    // Day counts go through RoundMoney like money, keeping two decimals, so half days survive.
    insert.Bind(":ln", log_no)
        .Bind(":eid", employee_id)
        .Bind(":pm", month)
        .Bind(":dw", RoundMoney(days_worked))
        .Bind(":pl", RoundMoney(paid_leave_days))
        .Bind(":ua", RoundMoney(unpaid_absent_days))
        .Bind(":ud", deduction)
        .Bind(":nt", TrimControl(notes))
        .Bind(":ca", created_at);
    insert.Run();
  }
  tx.Commit();

  // The read-back also fills out with the employee's staff number and name; its result is
  // returned.
  return GetAttendanceLog(log_no, out);
}

}  // namespace hrp
