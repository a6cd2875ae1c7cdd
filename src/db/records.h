// Plain records handed out by the payroll store and read by the documents and the API.
//
// Field names follow the SQL columns they come from, so a reader can match a record to its row.
// Values only; no behaviour. A record that was not found stays zero-filled and empty.
#pragma once

#include <cstdint>
#include <string>

namespace hrp {

// The single organisation settings row (hr_settings, id 1).
struct THrSettings {
  std::string org_name;
  std::string org_preset;
  std::string tagline;
  std::string address_line;
  std::string phone_email;
  std::string employer_kra_pin;
  std::string employer_nssf_sha_info;
  std::string bank_disburse_info;
  std::string dept_label;
  double nssf_upper_limit_kes = 0;
  double personal_relief_kes = 0;
  double max_advance_pct = 0;
  int32_t standard_work_days = 0;
  std::string payslip_footer;
  std::string logo_data_uri;
  std::string brand_color;
  std::string sign1_title;
  std::string sign2_title;
  std::string sign3_title;
};

// What a caller hands SaveEmployee: the register's editable fields as typed by the user.
struct TEmployeeInput {
  std::string staff_no;
  std::string full_name;
  std::string job_title;
  std::string dept_name;
  std::string kra_pin;
  std::string sha_no;
  std::string nssf_no;
  std::string phone;
  std::string bank_account;
  std::string pay_channel;
  double basic_salary_kes = 0;
  double house_allowance_kes = 0;
  double transport_allowance_kes = 0;
};

// One salary advance joined with its employee.
struct TSalaryAdvanceRecord {
  int32_t id = 0;
  std::string voucher_no;
  int32_t employee_id = 0;
  std::string staff_no;
  std::string full_name;
  std::string dept_name;
  std::string phone;
  std::string advance_month;
  std::string reason;
  std::string ref_code;
  double amount_kes = 0;
  double gross_salary_kes = 0;
  double open_advances_after_kes = 0;
  std::string created_at;
};

// One attendance log joined with its employee.
struct TAttendanceLogRecord {
  int32_t id = 0;
  std::string log_no;
  int32_t employee_id = 0;
  std::string staff_no;
  std::string full_name;
  std::string payroll_month;
  double days_worked = 0;
  double paid_leave_days = 0;
  double unpaid_absent_days = 0;
  double unpaid_deduction_kes = 0;
  std::string notes;
  std::string created_at;
};

// One stored payslip joined with its employee's identity fields.
struct TPayslipRecord {
  int32_t id = 0;
  std::string payslip_no;
  int32_t employee_id = 0;
  std::string staff_no;
  std::string full_name;
  std::string job_title;
  std::string dept_name;
  std::string kra_pin;
  std::string sha_no;
  std::string nssf_no;
  std::string phone;
  std::string bank_account;
  std::string payroll_month;
  double basic_salary_kes = 0;
  double house_allowance_kes = 0;
  double transport_allowance_kes = 0;
  double bonus_overtime_kes = 0;
  double overtime_pay_kes = 0;
  double unpaid_absent_ded_kes = 0;
  double gross_pay_kes = 0;
  double nssf_employee_kes = 0;
  double nssf_employer_kes = 0;
  double sha_kes = 0;
  double housing_levy_emp_kes = 0;
  double housing_levy_er_kes = 0;
  double taxable_pay_kes = 0;
  double gross_tax_kes = 0;
  double personal_relief_kes = 0;
  double paye_kes = 0;
  double advance_recovered_kes = 0;
  double other_deductions_kes = 0;
  double total_deductions_kes = 0;
  double net_pay_kes = 0;
  double open_advances_after_kes = 0;
  std::string payment_channel;
  std::string payment_ref;
  std::string notes;
  std::string created_at;
};

// The month's variable items for one payslip, as GeneratePayslip takes them.
struct TPayslipInput {
  int32_t employee_id = 0;
  std::string payroll_month;
  double bonus_overtime_kes = 0;
  double overtime_pay_kes = 0;
  double unpaid_absent_ded_kes = 0;
  double other_deductions_kes = 0;
  std::string payment_channel;
  std::string payment_ref;
  std::string notes;
};

// The ten statutory amounts of one gross pay, in their fixed order.
struct TStatutoryBreakdown {
  double gross_pay_kes = 0;         // 0
  double nssf_employee_kes = 0;     // 1
  double nssf_employer_kes = 0;     // 2
  double sha_kes = 0;               // 3
  double housing_levy_emp_kes = 0;  // 4
  double housing_levy_er_kes = 0;   // 5
  double taxable_pay_kes = 0;       // 6
  double gross_tax_kes = 0;         // 7
  double personal_relief_kes = 0;   // 8
  double paye_kes = 0;              // 9
};

// Outcome of a bulk monthly payroll run.
struct TBulkPayrollResult {
  int32_t generated = 0;
  int32_t skipped = 0;
  double total_net_kes = 0;
};

// Dashboard and report headline numbers over all months. Names match the JSON members they feed.
struct TPayrollTotals {
  int32_t activeEmployeeCount = 0;
  double totalMonthlyGrossRollKES = 0;
  int32_t payslipCount = 0;
  int32_t advanceCount = 0;
  int32_t attendanceLogCount = 0;
  double totalGrossProcessedKES = 0;
  double totalNetDisbursedKES = 0;
  double totalPayeKES = 0;
  double totalShaKES = 0;
  double totalNssfEmpKES = 0;
  double totalNssfErKES = 0;
  double totalHousingEmpKES = 0;
  double totalHousingErKES = 0;
  double totalStatutoryRemittanceKES = 0;
  double totalOpenAdvancesKES = 0;
  double totalAdvancesIssuedKES = 0;
  double totalAdvancesRecoveredKES = 0;
};

}  // namespace hrp
