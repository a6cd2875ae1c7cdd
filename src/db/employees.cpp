// The employee register: one operation adds or edits an employee, keyed by the normalised staff
// number, and fixes the monthly gross that the advance cap and attendance deductions read.
#include "db/hr_payroll_db.h"
#include "format/clock.h"
#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp {
namespace {

constexpr const char* kInsertEmployee =
    "INSERT INTO employees (staff_no, full_name, job_title, dept_name, kra_pin, sha_no, nssf_no,   "
    "phone, bank_account, pay_channel, basic_salary_kes, house_allowance_kes, "
    "transport_allowance_kes,   monthly_gross_kes, open_advances_kes, is_active, created_at) "
    "VALUES (:sn, :nm, :jt, :dp, :kp, :sh, :ns, :ph, :ba, :pc, :bs, :ha, :ta, :mg, 0, 1, :ca);";

// Leaves staff_no, open_advances_kes, is_active and created_at alone: an edit of the register must
// not lose track of money already advanced or of when the employee was added.
constexpr const char* kUpdateEmployee =
    "UPDATE employees SET   full_name = :nm, job_title = :jt, dept_name = :dp, kra_pin = :kp, "
    "sha_no = :sh, nssf_no = :ns,   phone = :ph, bank_account = :ba, pay_channel = :pc,   "
    "basic_salary_kes = :bs, house_allowance_kes = :ha, transport_allowance_kes = :ta, "
    "monthly_gross_kes = :mg WHERE id = :id;";

}  // namespace

bool THrPayrollDB::SaveEmployee(const TEmployeeInput& in, int32_t& employee_id,
                                std::string& error) {
  employee_id = 0;
  error.clear();

  const std::string staff_no = NormalizeStaffNo(in.staff_no);
  if (staff_no.size() < 2) {
    error = "Please enter a valid Staff Number (e.g. EMP001).";
    return false;
  }
  const std::string full_name = TrimControl(in.full_name);
  if (full_name.empty()) {
    error = "Employee full name is required.";
    return false;
  }
  // Comparisons are written so that a value that is not a number fails them.
  if (!(in.basic_salary_kes > 0.009)) {
    error = "Basic monthly salary must be greater than KES 0.00.";
    return false;
  }
  if (!(in.house_allowance_kes >= 0) || !(in.transport_allowance_kes >= 0)) {
    error = "House and transport allowances cannot be negative.";
    return false;
  }

  std::string pay_channel = TrimControl(in.pay_channel);
  if (pay_channel.empty()) pay_channel = "Bank EFT";
  const double basic = RoundMoney(in.basic_salary_kes);
  const double house = RoundMoney(in.house_allowance_kes);
  const double transport = RoundMoney(in.transport_allowance_kes);
  const double gross = RoundMoney(basic + house + transport);

  WriteTransaction tx = BeginWrite();
  int64_t found_id = 0;
  {
    Statement find = Prepare("SELECT id FROM employees WHERE staff_no = :sn LIMIT 1;");
    find.Bind(":sn", staff_no);
    if (find.Step()) found_id = find.Int(0);
  }

  Statement write = Prepare(found_id == 0 ? kInsertEmployee : kUpdateEmployee);
  write.Bind(":nm", full_name)
      .Bind(":jt", TrimControl(in.job_title))
      .Bind(":dp", TrimControl(in.dept_name))
      .Bind(":kp", NormalizeIdNumber(in.kra_pin))
      .Bind(":sh", NormalizeIdNumber(in.sha_no))
      .Bind(":ns", NormalizeIdNumber(in.nssf_no))
      .Bind(":ph", NormalizePhone(in.phone))
      .Bind(":ba", TrimControl(in.bank_account))
      .Bind(":pc", pay_channel)
      .Bind(":bs", basic)
      .Bind(":ha", house)
      .Bind(":ta", transport)
      .Bind(":mg", gross);
  if (found_id == 0) {
    write.Bind(":sn", staff_no).Bind(":ca", LocalTimestamp());
  } else {
    write.Bind(":id", found_id);
  }
  write.Run();

  if (found_id == 0) {
    Statement lid = Prepare("SELECT last_insert_rowid() AS lid;");
    if (lid.Step()) found_id = lid.Int(0);
  }
  tx.Commit();
  employee_id = static_cast<int32_t>(found_id);
  return true;
}

}  // namespace hrp
