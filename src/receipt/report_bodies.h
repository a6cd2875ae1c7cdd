// The table bodies of the five statutory reports, and the little table builder they share.
//
// Internal to src/receipt; TReceiptFormatter::BuildStatutoryReport puts a body inside the common
// report frame. Each body only reads the store; values reach SQL as bound parameters. Not
// thread-safe (the store is not): callers hold the API lock.
#pragma once

#include <cstdint>
#include <string>

#include "db/hr_payroll_db.h"
#include "db/records.h"

namespace hrp::receipt {

// `month` is "YYYY-MM" or empty for every payroll period.
std::string MusterRollBody(THrPayrollDB& db, const std::string& month);
std::string KraP10Body(THrPayrollDB& db, const std::string& month);
std::string ShaNssfBody(THrPayrollDB& db, const std::string& month);

// The employee cards work on one employee: the chosen id, or the first registered one when none
// was chosen (0 or below). Gives 0 when the register is empty.
int32_t ReportEmployeeId(THrPayrollDB& db, int32_t employee_id);
// The tax year of the P9A card: the year of `month` when one is given, else the latest year the
// employee was paid in, else the current year.
std::string P9aTaxYear(THrPayrollDB& db, const std::string& month, int32_t employee_id);

// Tax card summary and payslip history (every month).
std::string EmployeeCardBody(THrPayrollDB& db, int32_t employee_id);
// Annual P9A tax deduction card for `tax_year`.
std::string P9aCardBody(THrPayrollDB& db, int32_t employee_id, const std::string& tax_year,
                        const THrSettings& settings);

}  // namespace hrp::receipt
