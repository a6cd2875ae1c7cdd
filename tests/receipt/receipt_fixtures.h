// Fixtures for the receipt tests: one fixed payslip, voucher and settings record for the golden
// documents, golden-file comparison, and a throw-away store filled with plain SQL rows so the
// report and spreadsheet tests do not depend on the payroll operations that normally write them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "db/hr_payroll_db.h"
#include "db/records.h"
#include "format/clock.h"
#include "test_support.h"

namespace hrp::testing {

// Supplies the fixed inputs and helpers shared by the receipt tests. GoldenSettings, GoldenPayslip
// and GoldenAdvance return fresh copies of one settings record, one payslip and one voucher, which
// tests then alter field by field; ExpectGolden compares rendered text with a stored file or
// rewrites it on request. ReceiptStore owns a temporary folder, pins the clock for its lifetime
// and opens a database inside that folder; its Add methods insert rows with plain SQL, and
// AddEmployee returns the row id that tests pass as a payslip's employee_id.
inline THrSettings GoldenSettings() {
  THrSettings s;
  s.org_name = "Acacia Ridge Hospital Ltd";
  s.org_preset = "hospital_clinic_hr";
  s.tagline = "Doctors, Nurses, Locum Shift Allowances, SHA/NSSF/PAYE & Monthly Payslips";
  s.address_line = "P.O. Box 4410-00100, Nairobi, Kenya";
  s.phone_email = "+254 700 111 222 | payroll@acacia.example";
  s.employer_kra_pin = "P051234567Z";
  s.employer_nssf_sha_info = "Employer NSSF: 00123456 | Employer SHA: SHA-KE-00777";
  s.bank_disburse_info = "Bank Corporate EFT & Safaricom M-Pesa B2C Payroll";
  s.dept_label = "Clinical Ward / Unit";
  s.nssf_upper_limit_kes = 72000;
  s.personal_relief_kes = 2400;
  s.max_advance_pct = 50;
  s.standard_work_days = 26;
  s.payslip_footer = "Confidential Official Payslip \u2014 Retain for KRA iTax, SHA & NSSF";
  // The test for an empty brand colour checks that this value vanishes from the output.
  s.brand_color = "#0284c7";
  s.sign1_title = "Hospital HR Officer";
  s.sign2_title = "Hospital Accountant";
  s.sign3_title = "Medical Superintendent";
  return s;
}

// The 50,000 worked example: basic 40,000, house 6,000, transport 4,000, no optional items.
inline TPayslipRecord GoldenPayslip() {
  TPayslipRecord p;
  p.id = 1;
  p.payslip_no = "SLP-2025-0001";
  p.employee_id = 1;
  p.staff_no = "EMP001";
  p.full_name = "Wanjiku Achieng";
  p.job_title = "Registered Nurse";
  p.dept_name = "Maternity Ward";
  p.kra_pin = "A012345678B";
  p.sha_no = "SHA-001-223";
  p.nssf_no = "NSSF-77881";
  p.phone = "+254712345678";
  p.bank_account = "KCB 1234567890";
  p.payroll_month = "2025-01";
  p.basic_salary_kes = 40000;
  p.house_allowance_kes = 6000;
  p.transport_allowance_kes = 4000;
  // Gross is basic plus house plus transport: 40,000 + 6,000 + 4,000 = 50,000.
  p.gross_pay_kes = 50000;
  p.nssf_employee_kes = 3000;
  p.nssf_employer_kes = 3000;
  p.sha_kes = 1375;
  p.housing_levy_emp_kes = 750;
  p.housing_levy_er_kes = 750;
  // Equals gross less the employee NSSF, SHA and housing levy amounts: 50,000 - 3,000 - 1,375 -
  // 750 = 44,875.
  p.taxable_pay_kes = 44875;
  p.gross_tax_kes = 8245.85;
  p.personal_relief_kes = 2400;
  // Gross tax less personal relief: 8,245.85 - 2,400 = 5,845.85.
  p.paye_kes = 5845.85;
  // 3,000 + 1,375 + 750 + 5,845.85 = 10,970.85, and net pay is 50,000 - 10,970.85 = 39,029.15.
  p.total_deductions_kes = 10970.85;
  p.net_pay_kes = 39029.15;
  p.payment_channel = "Bank EFT";
  p.payment_ref = "PAY-2025-01-EMP001";
  // The date part of this creation time is what the payslip stamp prints; its time of day is not
  // used.
  p.created_at = "2025-01-28 09:15:00";
  return p;
}

inline TSalaryAdvanceRecord GoldenAdvance() {
  TSalaryAdvanceRecord a;
  a.id = 1;
  a.voucher_no = "SADV-2025-0001";
  a.employee_id = 1;
  a.staff_no = "EMP001";
  a.full_name = "Wanjiku Achieng";
  a.dept_name = "Maternity Ward";
  a.phone = "+254712345678";
  a.advance_month = "2025-02";
  a.reason = "School fees top-up";
  a.ref_code = "ADV-SCH-01";
  a.amount_kes = 12500;
  // The gross the cap percentage applies to: at the golden 50 percent the cap is 25,000.
  a.gross_salary_kes = 50000;
  a.open_advances_after_kes = 12500;
  a.created_at = "2025-02-10 14:02:11";
  return a;
}

// Compares `actual` with tests/receipt/golden/<name>. With HRP_UPDATE_GOLDEN=1 in the
// environment the file is rewritten instead (review the diff before committing it).
inline void ExpectGolden(const std::string& name, const std::string& actual) {
  // Golden files live under the source folder named by the HRP_SOURCE_DIR macro.
  const std::string path = std::string(HRP_SOURCE_DIR) + "/tests/receipt/golden/" + name;
  const char* update = std::getenv("HRP_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites; that run returns without comparing, so the test passes
  // whatever was rendered.
  if (update && std::string(update) == "1") {
    WriteFile(path, actual);
    return;
  }
  // A mismatch fails the test and prints the golden file's path.
  EXPECT_EQ(ReadFile(path), actual) << "golden file " << path;
}

// A store in a temporary folder with the clock pinned to 2026-03-15 12:00 local time.
class ReceiptStore {
 public:
  ReceiptStore() {
    // Builds local noon of a fixed day field by field; tm_mon counts from zero, so 2 is the third
    // month, and tm_isdst -1 leaves daylight saving for mktime to work out.
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const std::time_t fixed = std::mktime(&noon);
    // The clock is pinned before the database opens; the lambda holds the time by value.
    SetClockForTesting([fixed] { return fixed; });
    // dir_ is declared before db_, so the folder exists when the database path inside it is built.
    db_ = std::make_unique<THrPayrollDB>(dir_ / "data/hr_payroll.sqlite3");
  }
  ~ReceiptStore() {
    // The database closes first, while the clock is still pinned, then an empty function clears
    // the pin; dir_ is destroyed after db_, so the folder outlives the database.
    db_.reset();
    SetClockForTesting({});
  }

  THrPayrollDB& db() { return *db_; }
  const TempDir& dir() const { return dir_; }

  int32_t AddEmployee(const std::string& staff_no, const std::string& full_name,
                      const std::string& dept = "Operations", const std::string& kra_pin = "",
                      const std::string& sha_no = "", const std::string& nssf_no = "",
                      const std::string& phone = "+254700000001",
                      const std::string& bank_account = "Equity 0011", double monthly_gross = 0,
                      int is_active = 1) {
    // Job title is always Officer and created_at a fixed literal, so only the passed fields differ
    // between employees.
    Statement st = db_->Prepare(
        "INSERT INTO employees (staff_no, full_name, job_title, dept_name, kra_pin, sha_no, "
        "nssf_no, phone, bank_account, monthly_gross_kes, is_active, created_at) VALUES (:sn, "
        ":fn, :jt, :dn, :kp, :sh, :ns, :ph, :ba, :mg, :ia, '2025-01-01 08:00:00');");
    st.Bind(":sn", staff_no).Bind(":fn", full_name).Bind(":jt", "Officer").Bind(":dn", dept);
    st.Bind(":kp", kra_pin).Bind(":sh", sha_no).Bind(":ns", nssf_no).Bind(":ph", phone);
    st.Bind(":ba", bank_account).Bind(":mg", monthly_gross).Bind(":ia", int32_t{is_active});
    st.Run();
    // The row id of this insert on the same connection.
    return static_cast<int32_t>(sqlite3_last_insert_rowid(db_->handle()));
  }

  // A payslip row with every amount taken from `p` (payslip_no, month and employee included).
  void AddPayslip(const TPayslipRecord& p) {
    // Notes are always stored empty; every other column comes from p.
    Statement st = db_->Prepare(
        "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
        "house_allowance_kes, transport_allowance_kes, bonus_overtime_kes, overtime_pay_kes, "
        "unpaid_absent_ded_kes, gross_pay_kes, nssf_employee_kes, nssf_employer_kes, sha_kes, "
        "housing_levy_emp_kes, housing_levy_er_kes, taxable_pay_kes, gross_tax_kes, "
        "personal_relief_kes, paye_kes, advance_recovered_kes, other_deductions_kes, "
        "total_deductions_kes, net_pay_kes, open_advances_after_kes, payment_channel, "
        "payment_ref, notes, created_at) VALUES (:pn, :eid, :pm, :bs, :ha, :ta, :bo, :ot, :ua, "
        ":gp, :ne, :nr, :sh, :he, :hr, :tp, :gt, :pr, :py, :ar, :od, :td, :np, :oa, :pc, :rf, "
        "'', :ca);");
    st.Bind(":pn", p.payslip_no).Bind(":eid", p.employee_id).Bind(":pm", p.payroll_month);
    st.Bind(":bs", p.basic_salary_kes).Bind(":ha", p.house_allowance_kes);
    st.Bind(":ta", p.transport_allowance_kes).Bind(":bo", p.bonus_overtime_kes);
    st.Bind(":ot", p.overtime_pay_kes).Bind(":ua", p.unpaid_absent_ded_kes);
    st.Bind(":gp", p.gross_pay_kes).Bind(":ne", p.nssf_employee_kes);
    st.Bind(":nr", p.nssf_employer_kes).Bind(":sh", p.sha_kes);
    st.Bind(":he", p.housing_levy_emp_kes).Bind(":hr", p.housing_levy_er_kes);
    st.Bind(":tp", p.taxable_pay_kes).Bind(":gt", p.gross_tax_kes);
    st.Bind(":pr", p.personal_relief_kes).Bind(":py", p.paye_kes);
    st.Bind(":ar", p.advance_recovered_kes).Bind(":od", p.other_deductions_kes);
    st.Bind(":td", p.total_deductions_kes).Bind(":np", p.net_pay_kes);
    st.Bind(":oa", p.open_advances_after_kes).Bind(":pc", p.payment_channel);
    st.Bind(":rf", p.payment_ref).Bind(":ca", p.created_at);
    st.Run();
  }

  // The golden payslip's amounts for another employee, month and number.
  void AddPayslipFor(int32_t employee_id, const std::string& month, const std::string& number,
                     const std::string& channel = "Bank EFT", double net_pay = 39029.15) {
    // Starting from the golden payslip keeps gross 50,000 and deductions 10,970.85 even when
    // net_pay is overridden, so the stored amounts need not add up.
    TPayslipRecord p = GoldenPayslip();
    p.employee_id = employee_id;
    p.payroll_month = month;
    p.payslip_no = number;
    p.payment_channel = channel;
    // The reference is PAY- followed by the month, so two payslips of one month share it.
    p.payment_ref = "PAY-" + month;
    p.net_pay_kes = net_pay;
    AddPayslip(p);
  }

 private:
  TempDir dir_;
  std::unique_ptr<THrPayrollDB> db_;
};

}  // namespace hrp::testing
