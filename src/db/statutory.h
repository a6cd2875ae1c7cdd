// ComputeStatutory: the Kenyan statutory deductions of one gross pay (NSSF Tier I/II, SHA,
// Affordable Housing Levy, KRA PAYE with personal relief).
//
// A pure function of its three arguments: no SQLite, no settings lookup, no clock. The caller
// (GeneratePayslip) passes the two payroll settings it read. Thread-safe.
//
// Every intermediate amount goes through RoundMoney in a fixed order, because the order of the
// additions and roundings decides the last cent, and stored payslips must reproduce it exactly.
#pragma once

#include "db/records.h"

namespace hrp {

// Money at or below this counts as zero everywhere in the payroll.
inline constexpr double kMoneyTolerance = 0.009;

// The breakdown of `gross_pay_kes` with the NSSF upper limit and monthly personal relief in force.
// An upper limit of 0 or less means the standard 72000; a negative relief means the standard 2400
// (a relief of exactly 0 is honoured).
TStatutoryBreakdown ComputeStatutory(double gross_pay_kes, double nssf_upper_limit_kes,
                                     double personal_relief_kes);

}  // namespace hrp
