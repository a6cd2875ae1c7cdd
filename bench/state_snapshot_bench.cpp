// State snapshot cost against its floor: the same store reads (settings, totals and the five
// list queries, every column touched) without building or writing any JSON.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "api/state_snapshot.h"
#include "db/hr_payroll_db.h"

namespace {

// The row counts are chosen so the list queries' limits take effect: 120 payslips against a LIMIT
// of 80, and 60 advances or logs against a LIMIT of 50.
constexpr int kEmployees = 5000;
constexpr int kPayslips = 120;
constexpr int kAdvances = 60;
constexpr int kLogs = 60;

// Removing the folder first means each process builds the store from empty, so rows from an
// earlier run never add to the counts. All inserts share one write transaction, committed once at
// the end.
std::unique_ptr<hrp::THrPayrollDB> BuildStore(const std::string& folder) {
  std::filesystem::remove_all(folder);
  auto db = std::make_unique<hrp::THrPayrollDB>(folder + "/hr_payroll.sqlite3");
  hrp::WriteTransaction tx = db->BeginWrite();
  hrp::Statement employee = db->Prepare(
      "INSERT INTO employees (staff_no, full_name, job_title, dept_name, kra_pin, sha_no, nssf_no,"
      " phone, bank_account, pay_channel, basic_salary_kes, house_allowance_kes, "
      "transport_allowance_kes, monthly_gross_kes, open_advances_kes, is_active, created_at) "
      "VALUES (:sn, :nm, 'Clerk', 'Finance', 'A123456789Z', 'SHA1', 'NSSF1', '+254712345678', "
      "'0123456789', 'Bank EFT', 50000, 5000, 2000, 57000, 0, 1, '2026-11-01 08:00:00');");
  for (int i = 1; i <= kEmployees; ++i) {
    char staff[16];
    // Five digits cover up to 99999 employees. Because the numbers are zero-padded, ordering by
    // staff_no matches insertion order.
    std::snprintf(staff, sizeof staff, "EMP%05d", i);
    // Reset comes before each Bind, so the one prepared statement is reused for every row.
    employee.Reset();
    employee.Bind(":sn", staff).Bind(":nm", std::string("Employee ") + staff).Run();
  }
  hrp::Statement payslip = db->Prepare(
      "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
      "house_allowance_kes, transport_allowance_kes, bonus_overtime_kes, unpaid_absent_ded_kes, "
      "gross_pay_kes, nssf_employee_kes, nssf_employer_kes, sha_kes, housing_levy_emp_kes, "
      "housing_levy_er_kes, taxable_pay_kes, gross_tax_kes, personal_relief_kes, paye_kes, "
      "advance_recovered_kes, total_deductions_kes, net_pay_kes, open_advances_after_kes, "
      "payment_channel, payment_ref, notes, created_at) VALUES (:no, :eid, '2026-11', 50000, "
      "5000, 2000, 0, 0, 57000, 3420, 3420, 1567.5, 855, 855, 51157.5, 13601.04, 2400, "
      "11201.04, 0, 17043.54, 39956.46, 0, 'Bank EFT', 'BATCH', '', '2026-11-30 10:00:00');");
  for (int i = 1; i <= kPayslips; ++i) {
    payslip.Reset();
    // Payslip numbers run from SLP-2026-1001 to SLP-2026-1120, one per employee id from 1 to 120,
    // so none repeat.
    payslip.Bind(":no", "SLP-2026-" + std::to_string(1000 + i)).Bind(":eid", i).Run();
  }
  hrp::Statement advance = db->Prepare(
      "INSERT INTO salary_advances (voucher_no, employee_id, advance_month, reason, ref_code, "
      "amount_kes, gross_salary_kes, open_advances_after_kes, created_at) VALUES (:no, :eid, "
      "'2026-11', 'Mid-Month Salary Advance', :no, 5000, 57000, 5000, '2026-11-15 09:00:00');");
  for (int i = 1; i <= kAdvances; ++i) {
    advance.Reset();
    advance.Bind(":no", "SADV-2026-" + std::to_string(1000 + i)).Bind(":eid", i).Run();
  }
  hrp::Statement log = db->Prepare(
      "INSERT INTO attendance_logs (log_no, employee_id, payroll_month, days_worked, "
      "paid_leave_days, unpaid_absent_days, unpaid_deduction_kes, notes, created_at) VALUES "
      "(:no, :eid, '2026-11', 20, 1, 1, 2590.91, 'sick', '2026-11-20 09:00:00');");
  for (int i = 1; i <= kLogs; ++i) {
    log.Reset();
    log.Bind(":no", "ATT-2026-" + std::to_string(1000 + i)).Bind(":eid", i).Run();
  }
  tx.Commit();
  return db;
}

// The function-local static builds the store on its first call and shares it between both
// benchmarks. That call happens before either timing loop starts, so building is never timed.
hrp::THrPayrollDB& Store() {
  static std::unique_ptr<hrp::THrPayrollDB> db =
      BuildStore((std::filesystem::temp_directory_path() / "hrp-bench-state").string());
  return *db;
}

void BM_StateSnapshot(benchmark::State& state) {
  hrp::THrPayrollDB& db = Store();
  size_t bytes = 0;
  for (auto _ : state) {
    // Only the last snapshot's size is kept. It becomes the "bytes" counter, which shows how much
    // JSON the time paid for.
    std::string json = hrp::BuildState(db);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateSnapshot)->Unit(benchmark::kMillisecond);

// Reads every column of every row the snapshot reads, and nothing more.
void BM_StateFloor(benchmark::State& state) {
  hrp::THrPayrollDB& db = Store();
  // Each query reads the same rows as one of the snapshot's list queries, with the same ordering
  // and limits. The difference between the two benchmarks is then the cost of building and writing
  // JSON.
  const char* queries[] = {
      "SELECT * FROM employees ORDER BY staff_no ASC;",
      "SELECT p.*, e.staff_no, e.full_name, e.dept_name, e.phone, e.bank_account FROM payslips p "
      "JOIN employees e ON e.id = p.employee_id ORDER BY p.id DESC LIMIT 80;",
      "SELECT a.*, e.staff_no, e.full_name FROM salary_advances a JOIN employees e ON e.id = "
      "a.employee_id ORDER BY a.id DESC LIMIT 50;",
      "SELECT l.*, e.staff_no, e.full_name FROM attendance_logs l JOIN employees e ON e.id = "
      "l.employee_id ORDER BY l.id DESC LIMIT 50;",
      "SELECT DISTINCT payroll_month FROM payslips ORDER BY payroll_month DESC;",
  };
  for (auto _ : state) {
    // Settings and totals are loaded fresh on every iteration, as the snapshot does.
    hrp::THrSettings settings;
    db.LoadSettings(settings);
    hrp::TPayrollTotals totals;
    db.LoadTotals(totals);
    size_t touched = 0;
    for (const char* sql : queries) {
      for (hrp::ResultSet rs = db.OpenQuery(sql); !rs.Eof(); rs.Next()) {
        const hrp::Statement& row = rs.row();
        // Every column's value is fetched. Text adds its length and any other type adds its value
        // cast from double, so each read feeds a result.
        for (int c = 0; c < row.ColumnCount(); ++c) {
          if (row.ColumnType(c) == SQLITE_TEXT)
            touched += row.Text(c).size();
          else
            touched += static_cast<size_t>(row.Real(c));
        }
      }
    }
    // Marking the sum as used stops the compiler from removing the column reads as dead code.
    benchmark::DoNotOptimize(touched);
  }
}
BENCHMARK(BM_StateFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's standard main runs both registered benchmarks with their millisecond units.
BENCHMARK_MAIN();
