// The five report bodies: one query each, one table each, plain running sums in the footers.
#include "receipt/report_bodies.h"

#include <string>

#include "format/clock.h"
#include "format/money_format.h"
#include "receipt/receipt_text.h"

namespace hrp::receipt {

namespace {

// Appended after any WHERE clause: newest month first, then staff number within a month.
constexpr const char* kPayslipOrder = " ORDER BY p.payroll_month DESC, e.staff_no ASC;";

// --- Cell builders (arguments are HTML already) ---
std::string Th(const char* label) { return std::string("<th>") + label + "</th>"; }
std::string ThNum(const char* label) {
  return std::string("<th class=\"jr-num\">") + label + "</th>";
}
std::string Td(const std::string& html) { return "<td>" + html + "</td>"; }
std::string Num(const std::string& html) { return "<td class=\"jr-num\">" + html + "</td>"; }
std::string Span(const std::string& html, int columns) {
  return "<td colspan=\"" + std::to_string(columns) + "\">" + html + "</td>";
}
std::string Bold(const std::string& html) { return "<strong>" + html + "</strong>"; }
std::string Grey(const std::string& html, const char* size = "11px") {
  return std::string("<span style=\"color:#64748b;font-size:") + size + "\">" + html + "</span>";
}
// A blank id shows the caller's literal text unescaped; any other id is escaped.
std::string Code(const std::string& id, const char* when_empty) {
  return "<code>" + (Trim(id).empty() ? std::string(when_empty) : Esc(id)) + "</code>";
}

// A report table: head, one row per record and a totals footer, or a single centred grey row
// with the empty-state text when there are no records.
std::string Table(const std::string& head, const std::string& rows, int row_count,
                  const std::string& foot, int columns, const std::string& empty_text) {
  // `columns` only sets the colspan of the empty-state row, so it must equal the number of header
  // cells.
  std::string html = "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\"><thead><tr>" + head +
                     "</tr></thead><tbody>";
  if (row_count > 0) {
    html += rows + "</tbody><tfoot><tr>" + foot + "</tr></tfoot>";
  } else {
    html += "<tr><td colspan=\"" + std::to_string(columns) +
            "\" style=\"text-align:center;color:#64748b\">" + empty_text + "</td></tr></tbody>";
  }
  return html + "</table></div>";
}

// Payslips joined with their employees, newest month first; the month is bound, never spliced.
ResultSet PayslipRows(THrPayrollDB& db, const std::string& select, const std::string& month) {
  // `select` must end without a WHERE clause; this adds the month condition itself, or none when
  // month is empty.
  if (month.empty()) return db.OpenQuery(select + kPayslipOrder);
  Statement statement = db.Prepare(select + " WHERE p.payroll_month = :month" + kPayslipOrder);
  statement.Bind(":month", month);
  // The result set takes over the prepared statement, so it lives as long as the rows are read.
  return ResultSet(std::move(statement));
}

ResultSet EmployeeRow(THrPayrollDB& db, int32_t employee_id) {
  Statement statement = db.Prepare("SELECT * FROM employees WHERE id = :id;");
  statement.Bind(":id", employee_id);
  return ResultSet(std::move(statement));
}

std::string OrText(const std::string& value, const char* when_empty) {
  // A value that is not blank is returned as given, untrimmed.
  return Trim(value).empty() ? std::string(when_empty) : value;
}

// NSSF, SHA and housing levy withheld from the employee: the part of pay that is not taxed.
double DeductibleStatutories(const ResultSet& r) {
  // Rounded once over the sum: 1,080.00 + 1,375.00 + 750.00 gives 3,205.00.
  return RoundMoney(r.Real("nssf_employee_kes") + r.Real("sha_kes") +
                    r.Real("housing_levy_emp_kes"));
}

}  // namespace

std::string MusterRollBody(THrPayrollDB& db, const std::string& month) {
  ResultSet r = PayslipRows(db,
                            "SELECT p.*, e.staff_no, e.full_name, e.dept_name FROM payslips p "
                            "JOIN employees e ON e.id = p.employee_id",
                            month);
  // Footer totals add the raw row values and are only rounded by Kes when shown.
  double gross = 0, nssf = 0, sha = 0, ahl = 0, paye = 0, advance = 0, net = 0;
  std::string rows;
  int count = 0;
  // count rises with each Next, so after the loop it equals the rows rendered, and Table uses it
  // to pick the empty state.
  for (; !r.Eof(); r.Next(), ++count) {
    gross += r.Real("gross_pay_kes");
    nssf += r.Real("nssf_employee_kes");
    sha += r.Real("sha_kes");
    ahl += r.Real("housing_levy_emp_kes");
    paye += r.Real("paye_kes");
    advance += r.Real("advance_recovered_kes");
    net += r.Real("net_pay_kes");
    rows += "<tr>" +
            Td(Bold(Esc(r.Text("payslip_no"))) + "<br>" + Grey(Esc(r.Text("payroll_month")))) +
            Td(Bold(Esc(r.Text("staff_no"))) + " &mdash; " + Esc(r.Text("full_name")) + "<br>" +
               Grey(Esc(r.Text("dept_name")))) +
            Num(Kes(r.Real("gross_pay_kes"))) + Num(MinusKes(r.Real("nssf_employee_kes"))) +
            Num(MinusKes(r.Real("sha_kes"))) + Num(MinusKes(r.Real("housing_levy_emp_kes"))) +
            Num(MinusKes(r.Real("paye_kes"))) + Num(MinusKes(r.Real("advance_recovered_kes"))) +
            Num(Bold(Kes(r.Real("net_pay_kes")))) + "</tr>";
  }
  // Nine header cells; the footer's two-column span plus seven amounts and the 9 passed to Table
  // must stay in step with it.
  std::string head = Th("Slip &amp; Month") + Th("Staff &amp; Dept") + ThNum("Gross Pay") +
                     ThNum("NSSF 6%") + ThNum("SHA 2.75%") + ThNum("AHL 1.5%") + ThNum("PAYE") +
                     ThNum("Adv. Ded") + ThNum("Net Pay");
  std::string foot = Span("MASTER MUSTER ROLL TOTALS", 2) + Num(Kes(gross)) + Num(MinusKes(nssf)) +
                     Num(MinusKes(sha)) + Num(MinusKes(ahl)) + Num(MinusKes(paye)) +
                     Num(MinusKes(advance)) + Num(Kes(net));
  return Table(head, rows, count, foot, 9, "No payroll muster roll entries generated yet.");
}

std::string KraP10Body(THrPayrollDB& db, const std::string& month) {
  ResultSet r = PayslipRows(db,
                            "SELECT p.*, e.staff_no, e.full_name, e.kra_pin FROM payslips p "
                            "JOIN employees e ON e.id = p.employee_id",
                            month);
  double gross = 0, taxable = 0, paye = 0, ahl_emp = 0, ahl_er = 0;
  std::string rows;
  int count = 0;
  for (; !r.Eof(); r.Next(), ++count) {
    // Each levy is read once and used for both the running totals and the row.
    const double emp = r.Real("housing_levy_emp_kes"), er = r.Real("housing_levy_er_kes");
    gross += r.Real("gross_pay_kes");
    taxable += r.Real("taxable_pay_kes");
    paye += r.Real("paye_kes");
    ahl_emp += emp;
    ahl_er += er;
    rows += "<tr>" + Td(Code(r.Text("kra_pin"), "UNSET")) +
            Td(Bold(Esc(r.Text("staff_no"))) + " &mdash; " + Esc(r.Text("full_name")) + " " +
               Grey("(" + Esc(r.Text("payroll_month")) + ")")) +
            Num(Kes(r.Real("gross_pay_kes"))) + Num(MinusKes(DeductibleStatutories(r))) +
            Num(Kes(r.Real("taxable_pay_kes"))) + Num(Bold(Kes(r.Real("paye_kes")))) +
            Num(Kes(emp)) + Num(Kes(er)) + Num(Bold(Kes(RoundMoney(emp + er)))) + "</tr>";
  }
  std::string head = Th("KRA PIN") + Th("Employee &amp; Period") + ThNum("Gross Pay") +
                     ThNum("Deductible Stat.") + ThNum("Taxable Pay") + ThNum("PAYE Payable") +
                     ThNum("AHL Emp 1.5%") + ThNum("AHL Er 1.5%") + ThNum("Total AHL 3%");
  // The deductible column gets a dash in the footer instead of a total.
  std::string foot = Span("KRA iTAX REMITTANCE TOTALS", 2) + Num(Kes(gross)) + Num("&mdash;") +
                     Num(Kes(taxable)) + Num(Kes(paye)) + Num(Kes(ahl_emp)) + Num(Kes(ahl_er)) +
                     Num(Kes(ahl_emp + ahl_er));
  return Table(head, rows, count, foot, 9, "No payslips processed for this period yet.");
}

std::string ShaNssfBody(THrPayrollDB& db, const std::string& month) {
  ResultSet r = PayslipRows(db,
                            "SELECT p.*, e.staff_no, e.full_name, e.sha_no, e.nssf_no FROM "
                            "payslips p JOIN employees e ON e.id = p.employee_id",
                            month);
  double gross = 0, sha = 0, nssf_emp = 0, nssf_er = 0;
  std::string rows;
  int count = 0;
  for (; !r.Eof(); r.Next(), ++count) {
    const double emp = r.Real("nssf_employee_kes"), er = r.Real("nssf_employer_kes");
    gross += r.Real("gross_pay_kes");
    sha += r.Real("sha_kes");
    nssf_emp += emp;
    nssf_er += er;
    rows += "<tr>" +
            Td(Bold(Esc(r.Text("staff_no"))) + " &mdash; " + Esc(r.Text("full_name")) + "<br>" +
               Grey("Period: " + Esc(r.Text("payroll_month")))) +
            Td(Code(r.Text("sha_no"), "UNSET")) + Td(Code(r.Text("nssf_no"), "UNSET")) +
            Num(Kes(r.Real("gross_pay_kes"))) + Num(Bold(Kes(r.Real("sha_kes")))) + Num(Kes(emp)) +
            Num(Kes(er)) + Num(Bold(Kes(RoundMoney(emp + er)))) + "</tr>";
  }
  std::string head = Th("Employee") + Th("SHA / SHIF No") + Th("NSSF No") + ThNum("Gross Pay") +
                     ThNum("SHA (2.75%)") + ThNum("NSSF Emp (6%)") + ThNum("NSSF Er (6%)") +
                     ThNum("Total NSSF (12%)");
  // The label spans employee, SHA and NSSF number columns, leaving five amounts for eight columns.
  std::string foot = Span("SHA &amp; NSSF REMITTANCE TOTALS", 3) + Num(Kes(gross)) + Num(Kes(sha)) +
                     Num(Kes(nssf_emp)) + Num(Kes(nssf_er)) + Num(Kes(nssf_emp + nssf_er));
  return Table(head, rows, count, foot, 8, "No SHA / NSSF by-product entries processed yet.");
}

// A positive id is used as given; otherwise the lowest employee id, or 0 when the table is empty.
int32_t ReportEmployeeId(THrPayrollDB& db, int32_t employee_id) {
  if (employee_id > 0) return employee_id;
  ResultSet r = db.OpenQuery("SELECT id FROM employees ORDER BY id ASC LIMIT 1;");
  return r.Eof() ? 0 : static_cast<int32_t>(r.Int("id"));
}

// Three sources in order: the first four bytes of a given month ("2024-05" gives "2024"), the year
// of that employee's latest payslip, or the current local year.
std::string P9aTaxYear(THrPayrollDB& db, const std::string& month, int32_t employee_id) {
  if (!month.empty()) return Head(month, 4);
  Statement statement = db.Prepare(
      "SELECT substr(payroll_month, 1, 4) AS yr FROM payslips WHERE employee_id = :id "
      "ORDER BY payroll_month DESC LIMIT 1;");
  statement.Bind(":id", employee_id);
  ResultSet r(std::move(statement));
  if (!r.Eof()) {
    std::string year = Trim(r.Text("yr"));
    if (!year.empty()) return year;
  }
  // tm_year counts from 1900, so 124 becomes 2024.
  return std::to_string(LocalNow().tm_year + 1900);
}

std::string EmployeeCardBody(THrPayrollDB& db, int32_t employee_id) {
  // The whole line is built raw and escaped once when inserted, so no field is escaped twice.
  std::string info = "No employee registered yet.";
  {
    // The inner block ends the employee result set before the payslip query is prepared.
    ResultSet e = EmployeeRow(db, employee_id);
    if (!e.Eof()) {
      info = OrText(e.Text("staff_no"), "N/A") + " \u2014 " + OrText(e.Text("full_name"), "N/A") +
             " | " + OrText(e.Text("job_title"), "N/A") + " (" +
             OrText(e.Text("dept_name"), "N/A") +
             ") | KRA PIN: " + OrText(e.Text("kra_pin"), "N/A") +
             " | SHA: " + OrText(e.Text("sha_no"), "N/A") +
             " | NSSF: " + OrText(e.Text("nssf_no"), "N/A") +
             " | Monthly Gross: " + FormatKES(e.Real("monthly_gross_kes"));
    }
  }
  std::string html = "<div class=\"jr-grid\"><div class=\"jr-kv\" style=\"grid-column:1 / -1\">" +
                     Bold(Esc(info)) + "</div></div>";

  Statement statement =
      db.Prepare("SELECT * FROM payslips WHERE employee_id = :id ORDER BY payroll_month ASC;");
  statement.Bind(":id", employee_id);
  ResultSet r(std::move(statement));
  double gross = 0, taxable = 0, tax = 0, relief = 0, paye = 0, net = 0;
  std::string rows;
  int count = 0;
  for (; !r.Eof(); r.Next(), ++count) {
    gross += r.Real("gross_pay_kes");
    taxable += r.Real("taxable_pay_kes");
    tax += r.Real("gross_tax_kes");
    relief += r.Real("personal_relief_kes");
    paye += r.Real("paye_kes");
    net += r.Real("net_pay_kes");
    rows += "<tr>" +
            Td(Bold(Esc(r.Text("payroll_month"))) + "<br>" + Grey(Esc(r.Text("payslip_no")))) +
            Num(Kes(r.Real("gross_pay_kes"))) + Num(MinusKes(DeductibleStatutories(r))) +
            Num(Kes(r.Real("taxable_pay_kes"))) + Num(Kes(r.Real("gross_tax_kes"))) +
            Num(MinusKes(r.Real("personal_relief_kes"))) + Num(Bold(Kes(r.Real("paye_kes")))) +
            Num(Bold(Kes(r.Real("net_pay_kes")))) + "</tr>";
  }
  std::string head = Th("Month &amp; Slip") + ThNum("Gross Pay (A)") + ThNum("NSSF+SHA+AHL (E)") +
                     ThNum("Chargeable Pay (H)") + ThNum("Tax Charged (J)") +
                     ThNum("Personal Relief (K)") + ThNum("PAYE Tax (L)") + ThNum("Net Disbursed");
  // A single label cell and seven amounts fill the eight columns.
  std::string foot = Td("CUMULATIVE P9A TOTALS") + Num(Kes(gross)) + Num("&mdash;") +
                     Num(Kes(taxable)) + Num(Kes(tax)) + Num(MinusKes(relief)) + Num(Kes(paye)) +
                     Num(Kes(net));
  return html + Table(head, rows, count, foot, 8, "No payslips generated for this employee yet.");
}

std::string P9aCardBody(THrPayrollDB& db, int32_t employee_id, const std::string& tax_year,
                        const THrSettings& settings) {
  std::string first = "No employee registered yet.";
  // Shown with the employer PIN alone when the employee row is missing.
  std::string second = "Employer KRA PIN: " + settings.employer_kra_pin;
  {
    ResultSet e = EmployeeRow(db, employee_id);
    if (!e.Eof()) {
      // Unlike the second line, blank fields here are not replaced with a placeholder.
      first = "Employee: " + e.Text("staff_no") + " \u2014 " + e.Text("full_name") +
              " | Job Title: " + e.Text("job_title") + " (" + e.Text("dept_name") + ")";
      second = "Employee KRA PIN: " + OrText(e.Text("kra_pin"), "UNSET") +
               " | SHA No: " + OrText(e.Text("sha_no"), "UNSET") +
               " | NSSF No: " + OrText(e.Text("nssf_no"), "UNSET") +
               " | Employer PIN: " + settings.employer_kra_pin;
    }
  }
  std::string html = "<div class=\"jr-grid\"><div class=\"jr-kv\">" + Bold(Esc(first)) +
                     "</div><div class=\"jr-kv\">" + Bold(Esc(second)) + "</div></div>";

  // The year is compared as a bound value; apostrophes are dropped as they always have been.
  std::string year_key;
  // Only the bound key loses apostrophes; the footer and empty-state text still show tax_year,
  // escaped.
  for (char c : tax_year)
    if (c != '\'') year_key += c;
  // Matching on the first four characters relies on payroll_month being stored as "YYYY-MM".
  Statement statement = db.Prepare(
      "SELECT * FROM payslips WHERE employee_id = :id AND substr(payroll_month, 1, 4) = :yr "
      "ORDER BY payroll_month ASC;");
  statement.Bind(":id", employee_id).Bind(":yr", year_key);
  ResultSet r(std::move(statement));
  double basic = 0, benefits = 0, gross = 0, nssf = 0, taxable = 0, tax = 0, relief = 0, paye = 0;
  std::string rows;
  int count = 0;
  for (; !r.Eof(); r.Next(), ++count) {
    // Benefits are gross minus basic, rounded per row: 85,000.00 gross and 70,000.00 basic give
    // 15,000.00.
    const double extra = RoundMoney(r.Real("gross_pay_kes") - r.Real("basic_salary_kes"));
    basic += r.Real("basic_salary_kes");
    benefits += extra;
    gross += r.Real("gross_pay_kes");
    nssf += r.Real("nssf_employee_kes");
    taxable += r.Real("taxable_pay_kes");
    tax += r.Real("gross_tax_kes");
    relief += r.Real("personal_relief_kes");
    paye += r.Real("paye_kes");
    rows += "<tr>" +
            Td(Bold(Esc(r.Text("payroll_month"))) + "<br>" +
               Grey(Esc(r.Text("payslip_no")), "10.5px")) +
            Num(Kes(r.Real("basic_salary_kes"))) + Num(Kes(extra)) +
            Num(Bold(Kes(r.Real("gross_pay_kes")))) + Num(Kes(r.Real("nssf_employee_kes"))) +
            Num(Kes(r.Real("taxable_pay_kes"))) + Num(Kes(r.Real("gross_tax_kes"))) +
            Num(Kes(r.Real("personal_relief_kes"))) + Num(Bold(Kes(r.Real("paye_kes")))) + "</tr>";
  }
  std::string head = Th("Month") + ThNum("Basic Salary") + ThNum("Benefits / Allowances") +
                     ThNum("Gross Pay") + ThNum("Defined Contribution (NSSF)") +
                     ThNum("Chargeable Pay") + ThNum("Tax Charged") +
                     ThNum("Personal &amp; Insurance Relief") + ThNum("Net PAYE Tax");
  // One label cell plus eight amounts match the nine columns passed to Table.
  std::string foot = Td("ANNUAL P9A TOTALS (" + Esc(tax_year) + ")") + Num(Kes(basic)) +
                     Num(Kes(benefits)) + Num(Kes(gross)) + Num(Kes(nssf)) + Num(Kes(taxable)) +
                     Num(Kes(tax)) + Num(Kes(relief)) + Num(Kes(paye));
  return html + Table(head, rows, count, foot, 9,
                      "No monthly payslips processed for this employee in tax year " +
                          Esc(tax_year) + " yet.");
}

}  // namespace hrp::receipt
