// The staff access gate every API request passes before it reaches a suite route or the payroll
// routes. While staff access is off it passes everything. Once it is on, a request to a path
// under /api/ that is not public needs a signed-in session, and the action the request performs
// needs the matching permission.
//
// Runs on the connection threads; holds the manager lock only while it loads the configuration
// and decides. Thread-safe.
#pragma once

#include <string>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// Paths open without a session even while staff access is on.
bool IsPublicApiPath(const std::string& path);

// True when staff access is off or the request carries the token of a signed-in session (query
// `_qlv_tok`, else body `_qlvToken`, as the gate reads it). Takes the manager lock.
bool HasStaffAccessSession(TQuelvoManager& manager, const SuiteRequest& request);

// True when the request is refused; `reply` then holds the 401 or 403 answer.
bool RefusedByStaffAccessGate(TQuelvoManager& manager, const SuiteRequest& request,
                              SuiteReply& reply);

}  // namespace hrp
