#include "db/hr_payroll_db.h"

namespace hrp {

// Placeholder until the settings operations land.
void THrPayrollDB::SeedDefaultSettings() {}

}  // namespace hrp
