// The customer list: customers kept for quick recall at payment and messaging time, stored in
// quelvo_customers.json as an array of customer objects, most recently saved first. A save
// replaces the entry with the same identifier and any entry with the same name (ignoring letter
// case) and exactly the same phone, so re-entering a known customer never duplicates it.
//
// Free functions over the manager; each operation runs from the load to the reply under the
// manager lock, so concurrent saves and deletes never interleave. The file is written whole
// through a temporary file.
#pragma once

#include <cstdint>
#include <string>

#include "suite/core/data_files.h"
#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

inline constexpr const char* kCustomersFile = "quelvo_customers.json";

// The stored list; an empty array when the file is missing, unreadable or not an array.
Json LoadCustomers(TQuelvoManager& manager);

// "CUST-" and the local time of `epoch_ms` as yyyymmddhhnnsszzz (milliseconds last).
std::string CustomerIdAt(int64_t epoch_ms);

// GET /api/quelvo/customers.
void ListCustomersRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
// POST /api/quelvo/customers: a save, or a delete when `action` is "delete" in any letter case.
void SaveCustomerRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);
// DELETE /api/quelvo/customers?id=...
void DeleteCustomerRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply);

}  // namespace hrp
