// RunBulkPayroll: the month's payslips for every active employee in one request. Each payslip is
// made by GeneratePayslip with all its checks and committed on its own, so a run stopped by one
// refusal keeps what it already made and a second run picks up where it stopped.
#include <cstdio>
#include <vector>

#include "db/hr_payroll_db.h"
#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp {
namespace {

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

bool THrPayrollDB::RunBulkPayroll(const std::string& payroll_month,
                                  const std::string& payment_channel, const std::string& batch_ref,
                                  double overtime_pay_kes, double other_deductions_kes,
                                  TBulkPayrollResult& result, std::string& error) {
  result = TBulkPayrollResult{};
  error.clear();

  const std::string month = NormalizeMonth(payroll_month);
  if (month.empty()) {
    error = "Please specify a valid payroll month in YYYY-MM format (e.g. 2026-11).";
    return false;
  }
  std::string batch = AsciiUpper(TrimControl(batch_ref));
  if (batch.empty()) batch = "BATCH-" + month;

  // Text order of staff numbers: EMP002 before EMP010, and EMP10 before EMP2.
  std::vector<int32_t> ids;
  std::vector<std::string> staff_numbers;
  for (ResultSet rows = OpenQuery(
           "SELECT id, staff_no FROM employees WHERE is_active = 1 ORDER BY staff_no ASC;");
       !rows.Eof(); rows.Next()) {
    ids.push_back(static_cast<int32_t>(rows.Int("id")));
    staff_numbers.push_back(rows.Text("staff_no"));
  }
  if (ids.empty()) {
    error = "No active employees registered yet to run bulk monthly payroll.";
    return false;
  }

  const std::string notes = "Bulk Monthly Payroll (" + month + ")";
  for (size_t i = 0; i < ids.size(); ++i) {
    // One transaction per employee holds the checks and the payslip's two writes, and commits
    // that payslip on its own.
    WriteTransaction tx = BeginWrite();
    {
      CachedStatement paid = PrepareCached(
          "SELECT id FROM payslips WHERE employee_id = :eid AND payroll_month = :pm LIMIT 1;");
      paid->Bind(":eid", ids[i]).Bind(":pm", month);
      if (paid->Step()) {
        ++result.skipped;
        // Nothing was written; committing rather than rolling back keeps the store's document
        // counts valid, so skipping never costs the next payslip a full count.
        paid->Reset();
        tx.Commit();
        continue;
      }
    }

    TPayslipInput input;
    input.employee_id = ids[i];
    input.payroll_month = month;
    input.bonus_overtime_kes = 0;
    input.overtime_pay_kes = overtime_pay_kes;
    input.unpaid_absent_ded_kes = AttendanceDeductionFor(ids[i], month);
    input.other_deductions_kes = other_deductions_kes;
    input.payment_channel = payment_channel;
    input.payment_ref = batch + "-" + staff_numbers[i];
    input.notes = notes;

    TPayslipRecord payslip;
    if (!GeneratePayslip(input, payslip, error)) return false;
    tx.Commit();
    ++result.generated;
    result.total_net_kes = RoundMoney(result.total_net_kes + payslip.net_pay_kes);
  }

  if (result.generated == 0) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "DUPLICATE MONTH GUARD: All %d active employees already have payslips generated "
                  "for %s.",
                  result.skipped, month.c_str());
    error = message;
    return false;
  }
  return true;
}

}  // namespace hrp
