// ComputeStatutory: the Kenyan statutory deductions of one gross pay (NSSF, SHA, housing levy,
// PAYE with personal relief). Pure: no SQLite, no settings lookup; thread-safe.
#pragma once

#include "db/records.h"

namespace hrp {

TStatutoryBreakdown ComputeStatutory(double gross_pay_kes, double nssf_upper_limit_kes,
                                     double personal_relief_kes);

}  // namespace hrp
