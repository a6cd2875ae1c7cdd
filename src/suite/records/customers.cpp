/*
 * Keeps the customer array: lists it, saves one customer at the front while dropping the entries
 * it replaces, and deletes by identifier. Saves and deletes hold the manager lock from load to
 * reply. That lock also guards the process-wide last_issued_ms, which makes new identifiers only
 * move forward. A delete arrives either as a DELETE route or as a POST with action "delete", and
 * both go through DeleteCustomer.
 */
#include "suite/records/customers.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "format/clock.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"

namespace hrp {
namespace {

// The last identifier time handed out, in milliseconds; guarded by the manager lock (every save
// holds it). Two saves in the same millisecond would otherwise share an identifier, and the
// second would silently replace the first customer.
int64_t last_issued_ms = 0;

bool HasId(const Json& customers, const std::string& id) {
  for (const Json& entry : customers)
    if (entry.is_object() && TextMember(entry, "id") == id) return true;
  return false;
}

// A fresh identifier from the engine clock, with the wall clock's milliseconds; never one handed
// out before in this process nor one already in the list.
std::string NewCustomerId(const Json& customers) {
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
  // Now() is scaled as whole seconds, and the wall clock's millisecond part is added. For example,
  // Now() of 1000 and a wall time ending in 250 ms give 1000250.
  int64_t stamp = static_cast<int64_t>(Now()) * 1000 + millis % 1000;
  // If the clock gives the same or an earlier value, for example 1000250 after 1000250 was issued,
  // the stamp becomes 1000251, one millisecond past the last.
  if (stamp <= last_issued_ms) stamp = last_issued_ms + 1;
  std::string id = CustomerIdAt(stamp);
  while (HasId(customers, id)) id = CustomerIdAt(++stamp);
  last_issued_ms = stamp;
  return id;
}

void SaveCustomers(TQuelvoManager& manager, const Json& customers) {
  std::string error;
  if (!manager.SaveDataFile(kCustomersFile, customers, {}, &error)) throw std::runtime_error(error);
}

std::string Text(const Json& body, const char* key) { return Trim(TextMember(body, key)); }

void DeleteCustomer(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  // The query's id wins. The body's id is read only when the query has none or only spaces.
  std::string id = Trim(QueryValue(call.request.query, "id"));
  if (id.empty()) id = Text(call.body, "id");
  Json kept = Json::array();
  for (const Json& entry : LoadCustomers(manager))
    if (entry.is_object() && TextMember(entry, "id") != id) kept.push_back(entry);
  SaveCustomers(manager, kept);
  Json answer = Json::object();
  answer["ok"] = true;
  answer["customers"] = kept;
  SendSuiteJson(reply, answer);
}

}  // namespace

Json LoadCustomers(TQuelvoManager& manager) {
  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  return manager.LoadDataFile(kCustomersFile, JsonKind::kArray).value_or(Json::array());
}

std::string CustomerIdAt(int64_t epoch_ms) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[96];
  std::snprintf(text, sizeof text, "CUST-%04d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(epoch_ms % 1000));
  return text;
}

void ListCustomersRoute(TQuelvoManager& manager, const SuiteCall&, SuiteReply& reply) {
  Json answer = Json::object();
  answer["ok"] = true;
  answer["customers"] = LoadCustomers(manager);
  SendSuiteJson(reply, answer);
}

void DeleteCustomerRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  DeleteCustomer(manager, call, reply);
}

void SaveCustomerRoute(TQuelvoManager& manager, const SuiteCall& call, SuiteReply& reply) {
  // This check runs before the lock is taken, because DeleteCustomer takes the lock itself.
  if (ToLowerAscii(TextMember(call.body, "action")) == "delete")
    return DeleteCustomer(manager, call, reply);

  std::lock_guard<std::recursive_mutex> guard(manager.lock());
  const std::string name = Text(call.body, "name");
  // A blank name is refused with 422 before anything is loaded or written.
  if (name.empty()) return SendSuiteError(reply, 422, "Enter customer name.");
  const Json stored = LoadCustomers(manager);

  Json customer = Json::object();
  std::string id = Text(call.body, "id");
  // A caller-given id is kept as it is, so saving with an existing id overwrites that customer.
  customer["id"] = id.empty() ? NewCustomerId(stored) : id;
  customer["name"] = name;
  customer["phone"] = Text(call.body, "phone");
  customer["email"] = Text(call.body, "email");
  customer["kraPin"] = ToUpperAscii(Text(call.body, "kraPin"));
  customer["address"] = Text(call.body, "address");
  customer["nfcTag"] = ToUpperAscii(Text(call.body, "nfcTag"));
  customer["notes"] = Text(call.body, "notes");
  customer["updatedAt"] = LocalTimestamp();

  // The saved customer goes first, which keeps the list most recently saved first.
  Json customers = Json::array({customer});
  for (const Json& entry : stored) {
    if (!entry.is_object()) continue;
    if (TextMember(entry, "id") == customer["id"].get<std::string>()) continue;
    // The same name in any letter case together with identical phone text counts as the same
    // customer. An entry with the same name and a different phone is kept.
    if (EqualsIgnoreCase(TextMember(entry, "name"), name) &&
        TextMember(entry, "phone") == customer["phone"].get<std::string>())
      continue;
    customers.push_back(entry);
  }
  SaveCustomers(manager, customers);

  Json answer = Json::object();
  answer["ok"] = true;
  answer["customer"] = customer;
  answer["customers"] = customers;
  answer["message"] = "Customer saved for instant recall!";
  SendSuiteJson(reply, answer);
}

}  // namespace hrp
