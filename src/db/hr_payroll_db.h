// THrPayrollDB: the payroll store. One per process; owns the SQLite connection to
// data/hr_payroll.sqlite3, creates and migrates the schema, and runs every payroll read and write.
//
// Not thread-safe: the API server calls it only while holding its API lock. Each operation that
// changes data runs in one write transaction committed at its end (rolled back on any error), so
// its statements land together or not at all. Validation failures return false with a
// user-facing sentence; database failures raise DbError.
//
// The operations are spread over one source file each (settings.cpp, employees.cpp, ...); this
// header is the single list of what the store can do.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/records.h"
#include "db/sqlite_handles.h"

namespace hrp {

class THrPayrollDB {
 public:
  // Opens (creating folders, file and schema as needed) the database at `path`.
  explicit THrPayrollDB(const std::string& path);
  // Commits, checkpoints and truncates the write-ahead log, optimises, and closes.
  ~THrPayrollDB();
  THrPayrollDB(const THrPayrollDB&) = delete;
  THrPayrollDB& operator=(const THrPayrollDB&) = delete;

  // Runs one parameterless SELECT and returns it positioned on its first row. A failing open is
  // retried once (after a rollback when no write operation is in progress).
  ResultSet OpenQuery(const std::string& sql);

  // A prepared statement on this connection, for operations with named parameters.
  Statement Prepare(const std::string& sql) { return Statement(db_, sql); }

  // A statement compiled once per connection and kept, for the statements a bulk run repeats for
  // every employee. Handed out with no bindings; reset again when the handle goes out of scope,
  // so it never holds a read snapshot between uses. One handle per SQL text at a time.
  class CachedStatement {
   public:
    explicit CachedStatement(Statement& statement) : statement_(statement) {}
    ~CachedStatement() { statement_.Reset(); }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    Statement& operator*() { return statement_; }
    Statement* operator->() { return &statement_; }

   private:
    Statement& statement_;
  };
  CachedStatement PrepareCached(std::string_view sql);
  // Starts one operation's write transaction.
  WriteTransaction BeginWrite() { return WriteTransaction(db_, &write_depth_); }

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // --- Organisation settings and presets (settings.cpp) ---
  void LoadSettings(THrSettings& out);
  bool SaveSettings(const THrSettings& in, std::string& error);
  static void ApplyPreset(const std::string& key, THrSettings& settings);
  void SeedDefaultSettings();

  // --- Document numbers and the employee register (numbering.cpp, employees.cpp) ---
  // table and column are fixed by the calling operation, never taken from input.
  std::string NextDocumentNo(const std::string& prefix, const char* table, const char* column);
  bool SaveEmployee(const TEmployeeInput& in, int32_t& employee_id, std::string& error);

  // --- Salary advances (advances.cpp) ---
  bool IssueSalaryAdvance(int32_t employee_id, const std::string& advance_month,
                          const std::string& reason, const std::string& ref_code, double amount_kes,
                          TSalaryAdvanceRecord& out, std::string& error);
  bool FindAdvanceByRef(const std::string& ref_upper, std::string& voucher_no);
  bool GetSalaryAdvance(const std::string& voucher_no, TSalaryAdvanceRecord& out);

  // --- Attendance logs (attendance.cpp) ---
  bool RecordAttendance(int32_t employee_id, const std::string& payroll_month, double days_worked,
                        double paid_leave_days, double unpaid_absent_days, const std::string& notes,
                        TAttendanceLogRecord& out, std::string& error);
  double AttendanceDeductionFor(int32_t employee_id, const std::string& payroll_month);
  bool GetAttendanceLog(const std::string& log_no, TAttendanceLogRecord& out);

  // --- Payslips (payslip.cpp; the pure computation is ComputeStatutory in statutory.h) ---
  bool GeneratePayslip(const TPayslipInput& in, TPayslipRecord& out, std::string& error);
  bool GetPayslip(const std::string& payslip_no, TPayslipRecord& out);

  // --- Bulk monthly payroll (bulk_payroll.cpp) ---
  bool RunBulkPayroll(const std::string& payroll_month, const std::string& payment_channel,
                      const std::string& batch_ref, double overtime_pay_kes,
                      double other_deductions_kes, TBulkPayrollResult& result, std::string& error);

  // --- Dashboard aggregates (totals.cpp) ---
  void LoadTotals(TPayrollTotals& out);

 private:
  void CreateSchema();

  sqlite3* db_ = nullptr;
  std::string path_;
  int write_depth_ = 0;  // open write transactions; the read path never rolls those back
  // PrepareCached's statements by SQL text (looked up without copying the text); finalized before
  // the connection closes.
  struct SqlTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<Statement>, SqlTextHash, std::equal_to<>>
      statement_cache_;

  // Row counts behind NextDocumentNo (numbering.cpp), so numbering a payslip in a large table does
  // not count every row each time. An entry is trusted only while nothing but inserts through
  // this connection can have changed its table: the same data_version (no other connection
  // committed), no rollback or row deletion on this connection since (seen by the connection's
  // rollback and update hooks, which the store keeps for itself), and its last counted row still
  // in place.
  struct DocCountCache {
    bool valid = false;
    int64_t data_version = 0;
    uint64_t invalidation_generation = 0;
    int64_t row_count = 0;
    bool has_last_row = false;  // last_rowid names a counted row, whose number is last_row_no
    int64_t last_rowid = 0;     // rows above it are not counted yet
    std::string last_row_no;
  };
  DocCountCache& DocCountFor(const char* table, const char* column);
  int64_t CountDocuments(const char* table, const char* column);
  DocCountCache doc_counts_[3];
  uint64_t invalidation_generation_ = 0;  // bumped by every rollback and row deletion
  bool count_hooks_installed_ = false;
};

}  // namespace hrp
