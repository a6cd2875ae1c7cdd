// Salary advances: issue one under the cap shield and the duplicate reference guard, and read
// advances back for the voucher and the API.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "db/hr_payroll_db.h"
#include "db/record_columns.h"
#include "db/statutory.h"
#include "format/clock.h"
#include "format/money_format.h"
#include "format/text_normalize.h"

namespace hrp {
namespace {

// Folds only the ASCII letters a to z and leaves every other byte as it is, so a reference keeps
// its digits, dashes and non-ASCII text while its letters line up with the UPPER(ref_code)
// comparison in FindAdvanceByRef.
std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Built once on first use and shared; GetSalaryAdvance fills a record from it by column name, so
// each name must match a salary_advances column or one of the four employee columns its join
// selects.
const RecordColumns<TSalaryAdvanceRecord>& AdvanceColumns() {
  static const RecordColumns<TSalaryAdvanceRecord> columns = {
      {"id", &TSalaryAdvanceRecord::id},
      {"voucher_no", &TSalaryAdvanceRecord::voucher_no},
      {"employee_id", &TSalaryAdvanceRecord::employee_id},
      {"staff_no", &TSalaryAdvanceRecord::staff_no},
      {"full_name", &TSalaryAdvanceRecord::full_name},
      {"dept_name", &TSalaryAdvanceRecord::dept_name},
      {"phone", &TSalaryAdvanceRecord::phone},
      {"advance_month", &TSalaryAdvanceRecord::advance_month},
      {"reason", &TSalaryAdvanceRecord::reason},
      {"ref_code", &TSalaryAdvanceRecord::ref_code},
      {"amount_kes", &TSalaryAdvanceRecord::amount_kes},
      {"gross_salary_kes", &TSalaryAdvanceRecord::gross_salary_kes},
      {"open_advances_after_kes", &TSalaryAdvanceRecord::open_advances_after_kes},
      {"created_at", &TSalaryAdvanceRecord::created_at},
  };
  return columns;
}

}  // namespace

// The caller passes the reference already upper-cased and the stored side is upper-cased in SQL,
// so a row saved as "ab-1" still blocks "AB-1". An empty reference returns false without querying,
// and voucher_no is cleared on every path.
bool THrPayrollDB::FindAdvanceByRef(const std::string& ref_upper, std::string& voucher_no) {
  voucher_no.clear();
  if (ref_upper.empty()) return false;
  Statement query =
      Prepare("SELECT voucher_no FROM salary_advances WHERE UPPER(ref_code) = :r LIMIT 1;");
  query.Bind(":r", ref_upper);
  if (!query.Step()) return false;
  voucher_no = query.Text(0);
  return true;
}

// out is reset first, so a blank number or a miss returns false with an empty record; the inner
// join also makes an advance whose employee row is gone read as not found.
bool THrPayrollDB::GetSalaryAdvance(const std::string& voucher_no, TSalaryAdvanceRecord& out) {
  out = TSalaryAdvanceRecord{};
  const std::string number = TrimControl(voucher_no);
  if (number.empty()) return false;
  Statement query = Prepare(
      "SELECT a.*, e.staff_no, e.full_name, e.dept_name, e.phone FROM salary_advances a JOIN "
      "employees e ON e.id = a.employee_id WHERE a.voucher_no = :vn LIMIT 1;");
  query.Bind(":vn", number);
  if (!query.Step()) return false;
  AdvanceColumns().Fill(query, out);
  return true;
}

bool THrPayrollDB::IssueSalaryAdvance(int32_t employee_id, const std::string& advance_month,
                                      const std::string& reason, const std::string& ref_code,
                                      double amount_kes, TSalaryAdvanceRecord& out,
                                      std::string& error) {
  out = TSalaryAdvanceRecord{};
  error.clear();

  // Written so that NaN and infinity are refused too rather than reaching the cap arithmetic.
  if (!std::isfinite(amount_kes) || amount_kes <= kMoneyTolerance) {
    error = "Salary advance amount must be greater than KES 0.00.";
    return false;
  }
  const std::string month = NormalizeMonth(advance_month);
  if (month.empty()) {
    error = "Please provide a valid advance period in YYYY-MM format (e.g. 2026-11).";
    return false;
  }
  std::string why = TrimControl(reason);
  if (why.empty()) why = "Mid-Month Salary Advance";

  // The guards and both writes share one transaction, so what they check is what gets written.
  WriteTransaction tx = BeginWrite();

  // An empty reference skips the duplicate guard and later takes the voucher number, so every
  // stored advance carries a reference that a later request can collide with.
  std::string reference = AsciiUpper(TrimControl(ref_code));
  std::string used_by;
  if (!reference.empty() && FindAdvanceByRef(reference, used_by)) {
    error = "DUPLICATE REF GUARD: Advance reference \"" + reference + "\" was already used on " +
            used_by + ".";
    return false;
  }

  THrSettings settings;
  LoadSettings(settings);

  double monthly_gross = 0;
  double open_advances = 0;
  {
    Statement row = Prepare(
        "SELECT monthly_gross_kes, open_advances_kes FROM employees WHERE id = :id LIMIT 1;");
    row.Bind(":id", employee_id);
    // Returning before tx.Commit() is harmless here: no statement in this call has changed data
    // yet.
    if (!row.Step()) {
      error = "Selected employee record was not found.";
      return false;
    }
    monthly_gross = row.Real("monthly_gross_kes");
    open_advances = row.Real("open_advances_kes");
  }

  // Everything still open, from advances of any month, counts against one month's cap.
  const double max_cap = RoundMoney(settings.max_advance_pct / 100.0 * monthly_gross);
  const double available = std::max(0.0, RoundMoney(max_cap - open_advances));
  const double new_open = RoundMoney(open_advances + amount_kes);
  if (new_open > max_cap + kMoneyTolerance) {
    char pct[64];
    std::snprintf(pct, sizeof pct, "%.0f", settings.max_advance_pct);
    error = "SALARY ADVANCE CAP SHIELD: Requested " + FormatKES(amount_kes) + " exceeds the " +
            pct + "% monthly gross salary cap (Monthly Gross: " + FormatKES(monthly_gross) +
            ", Max Cap: " + FormatKES(max_cap) + ", Already Open: " + FormatKES(open_advances) +
            ", Available: " + FormatKES(available) + ").";
    return false;
  }

  // The number is drawn only after every guard has passed, inside the same transaction as the
  // insert that uses it.
  const std::string voucher_no = NextDocumentNo("SADV", "salary_advances", "voucher_no");
  if (reference.empty()) reference = voucher_no;
  const std::string created_at = LocalTimestamp();

  {
    // The employee's running total is raised to new_open, and the same figure is stored on the
    // advance as open_advances_after_kes; both land in one commit.
    Statement update = Prepare("UPDATE employees SET open_advances_kes = :oa WHERE id = :id;");
    update.Bind(":oa", new_open).Bind(":id", employee_id);
    update.Run();
  }
  {
    Statement insert = Prepare(
        "INSERT INTO salary_advances (voucher_no, employee_id, advance_month, reason, ref_code,   "
        "amount_kes, gross_salary_kes, open_advances_after_kes, created_at) VALUES (:vn, :eid, "
        ":am, :rs, :rc, :ak, :gs, :oa, :ca);");
    // gross_salary_kes keeps the gross the cap was computed from, so the voucher still shows that
    // basis after the salary is edited.
    insert.Bind(":vn", voucher_no)
        .Bind(":eid", employee_id)
        .Bind(":am", month)
        .Bind(":rs", why)
        .Bind(":rc", reference)
        .Bind(":ak", RoundMoney(amount_kes))
        .Bind(":gs", monthly_gross)
        .Bind(":oa", new_open)
        .Bind(":ca", created_at);
    insert.Run();
  }
  tx.Commit();

  // Reading the row back also fills out with the joined employee fields; the result is that
  // read's.
  return GetSalaryAdvance(voucher_no, out);
}

}  // namespace hrp
