#include "api/payroll_routes.h"

namespace hrp {

bool RunPayrollRoutes(PayrollContext&, const ApiRequest&, ApiReply&) {
  // No payroll routes yet: every request falls through to the 404 reply.
  return false;
}

}  // namespace hrp
