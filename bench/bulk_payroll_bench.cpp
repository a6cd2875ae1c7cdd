// Bulk monthly payroll against a floor of plain SQLite writes.
//
// For N employees (each with one attendance log for the month) the engine's RunBulkPayroll is
// timed beside a baseline that writes the same payslip rows with hand-prepared statements in
// the same transaction pattern: per employee, one transaction holding one UPDATE of the employee
// and one INSERT of the payslip, on a connection with the same pragmas. The baseline's rows are
// computed before its clock starts, so it measures the writes alone and the ratio shows what the
// engine's reads, checks and numbering cost on top. A "History" pair repeats the run on a
// database that already holds 500,000 older payslips, which would expose any step that scans a
// whole table per payslip.
//
// Each iteration works on a fresh copy of a prepared template database, so every run pays the
// same month from scratch. The ratio table is printed after Google Benchmark's own report.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/hr_payroll_db.h"
#include "db/schema.h"
#include "db/statutory.h"
#include "format/money_format.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunMonth = "2026-11";
constexpr int kHistoryPayslips = 500000;

// A scratch folder for the template and work databases, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "hrp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Scratch& ScratchDir() {
  static Scratch scratch;
  return scratch;
}

// CPU time of this thread: unlike the wall clock it does not count time lost to other work on a
// busy machine, so the table reports both.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Records one timed region: wall time as the benchmark's manual time, CPU time in a counter.
class Timed {
 public:
  explicit Timed(benchmark::State& state)
      : state_(state), wall_(std::chrono::steady_clock::now()), cpu_(ThreadCpuSeconds()) {}
  void Stop() {
    const double cpu = ThreadCpuSeconds() - cpu_;
    state_.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count());
    cpu_total_ += cpu;
  }
  static void Publish(benchmark::State& state, int employees) {
    state.counters["cpu_us_per_payslip"] =
        cpu_total_ * 1e6 / (static_cast<double>(state.iterations()) * employees);
    cpu_total_ = 0;
    state.SetItemsProcessed(state.iterations() * employees);
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
  static inline double cpu_total_ = 0;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(message);
  }
}

sqlite3* OpenRaw(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path.string());
  sqlite3_exec(db, kConnectionPragmas, nullptr, nullptr, nullptr);
  return db;
}

// RAII for a statement prepared once and stepped many times.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() { return stmt_; }
  void Text(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void Real(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void Int(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Done() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

double Basic(int i) { return 30000 + (i % 97) * 1000; }
constexpr double kHouse = 6000;
constexpr double kTransport = 4000;

// "2026-10", "2026-09", ... going back `back` months from the run month.
std::string MonthBefore(int back) {
  int index = 2026 * 12 + 10 - back;  // November 2026 is month index 10 of 2026
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d", index / 12, index % 12 + 1);
  return buf;
}

// Builds (once per shape) a database with `employees` active employees, one attendance log each
// for the run month, and `history` payslips of earlier months spread over them.
fs::path TemplateFor(int employees, int history) {
  static std::map<std::pair<int, int>, fs::path> built;
  auto key = std::make_pair(employees, history);
  if (auto it = built.find(key); it != built.end()) return it->second;

  fs::path path = ScratchDir().path() / ("template-" + std::to_string(employees) + "-" +
                                         std::to_string(history) + ".sqlite3");
  { THrPayrollDB schema(path.string()); }  // schema and settings exactly as the engine makes them
  sqlite3* db = OpenRaw(path);
  Exec(db, "BEGIN;");
  {
    Stmt emp(db,
             "INSERT INTO employees (staff_no, full_name, job_title, dept_name, kra_pin, sha_no, "
             "nssf_no, phone, bank_account, pay_channel, basic_salary_kes, house_allowance_kes, "
             "transport_allowance_kes, monthly_gross_kes, open_advances_kes, is_active, "
             "created_at) VALUES (?1, ?2, 'Officer', 'Operations', 'A000000000Z', 'SHA-1', "
             "'NSSF-1', '+254700000000', '0100000000', 'Bank EFT', ?3, ?4, ?5, ?6, 0, 1, "
             "'2026-01-05 09:00:00');");
    Stmt att(db,
             "INSERT INTO attendance_logs (log_no, employee_id, payroll_month, days_worked, "
             "paid_leave_days, unpaid_absent_days, unpaid_deduction_kes, notes, created_at) "
             "VALUES (?1, ?2, ?3, 21, 0, 1, ?4, '', '2026-11-28 09:00:00');");
    char buf[64];
    for (int i = 1; i <= employees; ++i) {
      std::snprintf(buf, sizeof buf, "EMP%06d", i);
      const double gross = Basic(i) + kHouse + kTransport;
      emp.Text(1, buf);
      emp.Text(2, std::string("Employee ") + buf);
      emp.Real(3, Basic(i));
      emp.Real(4, kHouse);
      emp.Real(5, kTransport);
      emp.Real(6, gross);
      emp.Done();
      std::snprintf(buf, sizeof buf, "ATT-2026-%.4d", i);
      att.Text(1, buf);
      att.Int(2, i);  // ids are handed out 1..N in insertion order
      att.Text(3, kRunMonth);
      att.Real(4, RoundMoney(gross / 22.0));
      att.Done();
    }
    Stmt slip(db,
              "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
              "house_allowance_kes, transport_allowance_kes, bonus_overtime_kes, "
              "overtime_pay_kes, unpaid_absent_ded_kes, gross_pay_kes, nssf_employee_kes, "
              "nssf_employer_kes, sha_kes, housing_levy_emp_kes, housing_levy_er_kes, "
              "taxable_pay_kes, gross_tax_kes, personal_relief_kes, paye_kes, "
              "advance_recovered_kes, other_deductions_kes, total_deductions_kes, net_pay_kes, "
              "open_advances_after_kes, payment_channel, payment_ref, notes, created_at) VALUES "
              "(?1, ?2, ?3, ?4, ?5, ?6, 0, 0, 0, ?7, ?8, ?8, ?9, ?10, ?10, ?11, ?12, 2400, ?13, "
              "0, 0, ?14, ?15, 0, 'Bank EFT', ?16, 'Bulk Monthly Payroll', "
              "'2026-01-01 09:00:00');");
    for (int n = 0; n < history; ++n) {
      const int emp_index = n % employees + 1;
      const std::string month = MonthBefore(1 + n / employees);
      const double gross = Basic(emp_index) + kHouse + kTransport;
      const TStatutoryBreakdown b = ComputeStatutory(gross, 72000, 2400);
      const double total =
          RoundMoney(b.nssf_employee_kes + b.sha_kes + b.housing_levy_emp_kes + b.paye_kes);
      std::snprintf(buf, sizeof buf, "SLP-%s-%.4d", month.substr(0, 4).c_str(), n + 1);
      slip.Text(1, buf);
      slip.Int(2, emp_index);
      slip.Text(3, month);
      slip.Real(4, Basic(emp_index));
      slip.Real(5, kHouse);
      slip.Real(6, kTransport);
      slip.Real(7, gross);
      slip.Real(8, b.nssf_employee_kes);
      slip.Real(9, b.sha_kes);
      slip.Real(10, b.housing_levy_emp_kes);
      slip.Real(11, b.taxable_pay_kes);
      slip.Real(12, b.gross_tax_kes);
      slip.Real(13, b.paye_kes);
      slip.Real(14, total);
      slip.Real(15, RoundMoney(gross - total));
      slip.Text(16, "PAY-" + month + "-EMP");
      slip.Done();
    }
  }
  Exec(db, "COMMIT;");
  Exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
  sqlite3_close(db);
  built[key] = path;
  return path;
}

// A fresh copy of the template for one iteration.
fs::path FreshCopy(const fs::path& from) {
  fs::path to = ScratchDir().path() / "work.sqlite3";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to.string() + suffix);
  fs::copy_file(from, to);
  return to;
}

void RunEngine(benchmark::State& state, int history) {
  const int employees = static_cast<int>(state.range(0));
  const fs::path source = TemplateFor(employees, history);
  for (auto _ : state) {
    const fs::path work = FreshCopy(source);
    THrPayrollDB db(work.string());
    TBulkPayrollResult result;
    std::string error;
    Timed timed(state);
    const bool ok = db.RunBulkPayroll(kRunMonth, "", "", 0, 0, result, error);
    timed.Stop();
    if (!ok || result.generated != employees) {
      state.SkipWithError(("bulk payroll failed: " + error).c_str());
      break;
    }
  }
  Timed::Publish(state, employees);
}

// One payslip row as the engine would write it, computed before the baseline's clock starts.
struct Row {
  int64_t employee_id;
  std::string staff_no;
  double basic, house, transport, unpaid, gross;
  TStatutoryBreakdown b;
  double total, net;
};

std::vector<Row> RowsFor(sqlite3* db) {
  std::vector<Row> rows;
  Stmt q(db,
         "SELECT e.id, e.staff_no, e.basic_salary_kes, e.house_allowance_kes, "
         "e.transport_allowance_kes, COALESCE((SELECT SUM(unpaid_deduction_kes) FROM "
         "attendance_logs l WHERE l.employee_id = e.id AND l.payroll_month = '2026-11'), 0) "
         "FROM employees e WHERE e.is_active = 1 ORDER BY e.staff_no;");
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    Row r;
    r.employee_id = sqlite3_column_int64(q.get(), 0);
    r.staff_no = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
    r.basic = sqlite3_column_double(q.get(), 2);
    r.house = sqlite3_column_double(q.get(), 3);
    r.transport = sqlite3_column_double(q.get(), 4);
    r.unpaid = RoundMoney(sqlite3_column_double(q.get(), 5));
    r.gross = RoundMoney(r.basic + r.house + r.transport - r.unpaid);
    r.b = ComputeStatutory(r.gross, 72000, 2400);
    r.total =
        RoundMoney(r.b.nssf_employee_kes + r.b.sha_kes + r.b.housing_levy_emp_kes + r.b.paye_kes);
    r.net = RoundMoney(r.gross - r.total);
    rows.push_back(std::move(r));
  }
  return rows;
}

// The baseline's timed part: per row one transaction with one UPDATE and one INSERT.
[[gnu::noinline]] void WriteRows(sqlite3* db, const std::vector<Row>& rows, int64_t first_no) {
  {
    Stmt begin(db, "BEGIN IMMEDIATE;");
    Stmt commit(db, "COMMIT;");
    Stmt update(db, "UPDATE employees SET open_advances_kes = :oa WHERE id = :id;");
    Stmt insert(
        db,
        "INSERT INTO payslips (payslip_no, employee_id, payroll_month, basic_salary_kes, "
        "house_allowance_kes, transport_allowance_kes, bonus_overtime_kes, overtime_pay_kes, "
        "unpaid_absent_ded_kes, gross_pay_kes, nssf_employee_kes, nssf_employer_kes, sha_kes, "
        "housing_levy_emp_kes, housing_levy_er_kes, taxable_pay_kes, gross_tax_kes, "
        "personal_relief_kes, paye_kes, advance_recovered_kes, other_deductions_kes, "
        "total_deductions_kes, net_pay_kes, open_advances_after_kes, payment_channel, "
        "payment_ref, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
        "?28);");
    char number[48];
    int64_t n = first_no;
    for (const Row& r : rows) {
      begin.Done();
      update.Real(1, 0);
      update.Int(2, r.employee_id);
      update.Done();
      std::snprintf(number, sizeof number, "SLP-2026-%.4lld", static_cast<long long>(n++));
      insert.Text(1, number);
      insert.Int(2, r.employee_id);
      insert.Text(3, kRunMonth);
      insert.Real(4, r.basic);
      insert.Real(5, r.house);
      insert.Real(6, r.transport);
      insert.Real(7, 0);
      insert.Real(8, 0);
      insert.Real(9, r.unpaid);
      insert.Real(10, r.gross);
      insert.Real(11, r.b.nssf_employee_kes);
      insert.Real(12, r.b.nssf_employer_kes);
      insert.Real(13, r.b.sha_kes);
      insert.Real(14, r.b.housing_levy_emp_kes);
      insert.Real(15, r.b.housing_levy_er_kes);
      insert.Real(16, r.b.taxable_pay_kes);
      insert.Real(17, r.b.gross_tax_kes);
      insert.Real(18, r.b.personal_relief_kes);
      insert.Real(19, r.b.paye_kes);
      insert.Real(20, 0);
      insert.Real(21, 0);
      insert.Real(22, r.total);
      insert.Real(23, r.net);
      insert.Real(24, 0);
      insert.Text(25, "Bank EFT");
      insert.Text(26, "BATCH-2026-11-" + r.staff_no);
      insert.Text(27, "Bulk Monthly Payroll (2026-11)");
      insert.Text(28, "2026-11-30 09:00:00");
      insert.Done();
      commit.Done();
    }
  }
}

void RunBaseline(benchmark::State& state, int history) {
  const int employees = static_cast<int>(state.range(0));
  const fs::path source = TemplateFor(employees, history);
  for (auto _ : state) {
    const fs::path work = FreshCopy(source);
    sqlite3* db = OpenRaw(work);
    const std::vector<Row> rows = RowsFor(db);
    int64_t first_no = 0;
    {
      Stmt count(db, "SELECT COUNT(*) FROM payslips;");
      sqlite3_step(count.get());
      first_no = sqlite3_column_int64(count.get(), 0) + 1;
    }
    Timed timed(state);
    WriteRows(db, rows, first_no);
    timed.Stop();
    sqlite3_close(db);
  }
  Timed::Publish(state, employees);
}

void BM_Engine(benchmark::State& state) { RunEngine(state, 0); }
void BM_Baseline(benchmark::State& state) { RunBaseline(state, 0); }
void BM_EngineHistory(benchmark::State& state) { RunEngine(state, kHistoryPayslips); }
void BM_BaselineHistory(benchmark::State& state) { RunBaseline(state, kHistoryPayslips); }

// One shape of engine and baseline, with the same settings for both. With repetitions, "min"
// joins Google Benchmark's aggregates: the fastest repetition is the one least disturbed by other
// work on the machine, and the closing table compares those.
void RegisterPair(const char* engine, void (*engine_fn)(benchmark::State&), const char* baseline,
                  void (*baseline_fn)(benchmark::State&), int employees, int iterations) {
  const auto min = [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  };
  for (auto* b : {benchmark::RegisterBenchmark(engine, engine_fn),
                  benchmark::RegisterBenchmark(baseline, baseline_fn)}) {
    b->Arg(employees)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->ComputeStatistics("min", min);
  }
}

void RegisterAll() {
  RegisterPair("BM_Engine", BM_Engine, "BM_Baseline", BM_Baseline, 1000, 10);
  RegisterPair("BM_Engine", BM_Engine, "BM_Baseline", BM_Baseline, 10000, 1);
  RegisterPair("BM_Engine", BM_Engine, "BM_Baseline", BM_Baseline, 50000, 1);
  RegisterPair("BM_EngineHistory", BM_EngineHistory, "BM_BaselineHistory", BM_BaselineHistory,
               10000, 1);
}

// Google Benchmark's console report, plus a closing table of engine / baseline per shape.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      // Every benchmark here runs in milliseconds; the table shows microseconds per payslip.
      const double per_payslip_us =
          run.GetAdjustedRealTime() * 1000.0 / std::stod(run.run_name.args);
      double cpu_us = 0;
      if (auto it = run.counters.find("cpu_us_per_payslip"); it != run.counters.end())
        cpu_us = it->second.value;
      if (run.run_type == Run::RT_Iteration) singles_[key] = {per_payslip_us, cpu_us};
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
        minimums_[key] = {per_payslip_us, cpu_us};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nPer payslip, engine / baseline (wall clock, and CPU time of the running thread)\n");
    std::printf("%-24s %12s %12s %7s %12s %12s %7s\n", "shape", "engine wall", "base wall", "ratio",
                "engine cpu", "base cpu", "ratio");
    const std::pair<const char*, const char*> shapes[] = {
        {"BM_Engine/1000", "BM_Baseline/1000"},
        {"BM_Engine/10000", "BM_Baseline/10000"},
        {"BM_Engine/50000", "BM_Baseline/50000"},
        {"BM_EngineHistory/10000", "BM_BaselineHistory/10000"},
    };
    for (const auto& [engine, baseline] : shapes) {
      const Times e = Lookup(engine);
      const Times b = Lookup(baseline);
      if (e.wall_us <= 0 || b.wall_us <= 0 || b.cpu_us <= 0) continue;
      std::printf("%-24s %10.1fus %10.1fus %7.2f %10.1fus %10.1fus %7.2f\n", engine + 3, e.wall_us,
                  b.wall_us, e.wall_us / b.wall_us, e.cpu_us, b.cpu_us, e.cpu_us / b.cpu_us);
    }
    std::fflush(stdout);
  }

 private:
  // With --benchmark_repetitions the fastest repetition stands for the shape; otherwise the
  // single run.
  struct Times {
    double wall_us = 0;
    double cpu_us = 0;
  };
  Times Lookup(const std::string& key) const {
    if (auto it = minimums_.find(key); it != minimums_.end()) return it->second;
    if (auto it = singles_.find(key); it != singles_.end()) return it->second;
    return {};
  }

  std::map<std::string, Times> singles_;
  std::map<std::string, Times> minimums_;
};

}  // namespace
}  // namespace hrp

int main(int argc, char** argv) {
  hrp::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  hrp::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
