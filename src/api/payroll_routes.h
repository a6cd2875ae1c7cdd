// The payroll route table: every payroll action and the state snapshot, answered under the
// API lock held by the server thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/api_types.h"

namespace hrp {

class THrPayrollDB;

struct PayrollContext {
  THrPayrollDB& db;
  std::string root_folder;  // with a trailing separator
};

// Answers the request when a payroll route takes it and returns true; false when none does.
// Database and parse failures are raised to the caller, which answers 500.
bool RunPayrollRoutes(PayrollContext& context, const ApiRequest& request, ApiReply& reply);

// Every (method, path) the table answers, in its order.
std::vector<std::pair<std::string, std::string>> PayrollRouteList();

}  // namespace hrp
