#include "db/hr_payroll_db.h"

namespace hrp {}  // namespace hrp
