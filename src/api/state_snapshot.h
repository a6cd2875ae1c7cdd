// The state snapshot: one JSON document from which the interface redraws itself (settings, the
// current month, dashboard figures, the progress gauge and milestones, the register and the
// newest payslips, advances and attendance logs, and the processed months).
//
// Stateless; call it with the API lock held (it reads the store without a transaction).
#pragma once

#include <string>

namespace hrp {

class THrPayrollDB;

// The snapshot as JSON text (invalid UTF-8 in stored text is replaced, never an error).
std::string BuildState(THrPayrollDB& db);

}  // namespace hrp
