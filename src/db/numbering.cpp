// Document numbers PREFIX-YYYY-NNNN for payslips, advance vouchers and attendance logs.
//
// The sequence is the table's row count plus one, probed upward past numbers already taken. The
// row count is kept per table between calls: a bulk run numbers tens of thousands of payslips
// against a table that may hold hundreds of thousands, and counting the whole table each time
// would make every payslip slower than the last.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "db/hr_payroll_db.h"
#include "format/clock.h"

namespace hrp {
namespace {

// The only tables and columns that carry document numbers. Their names are placed into SQL text,
// so anything not on this list is refused rather than trusted.
struct DocTable {
  const char* table;
  const char* column;
};
constexpr DocTable kDocTables[] = {
    {"payslips", "payslip_no"},
    {"salary_advances", "voucher_no"},
    {"attendance_logs", "log_no"},
};

std::string FormatDocumentNo(const std::string& prefix, int year, int64_t n) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "-%.4d-%.4" PRId64, year, n);
  return prefix + tail;
}

}  // namespace

THrPayrollDB::DocCountCache& THrPayrollDB::DocCountFor(const char* table, const char* column) {
  static_assert(std::size(kDocTables) == std::extent_v<decltype(doc_counts_)>);
  for (size_t i = 0; i < std::size(kDocTables); ++i) {
    if (table && column && std::strcmp(table, kDocTables[i].table) == 0 &&
        std::strcmp(column, kDocTables[i].column) == 0)
      return doc_counts_[i];
  }
  throw DbError("no document numbering for " + std::string(table ? table : "") + "." +
                std::string(column ? column : ""));
}

int64_t THrPayrollDB::CountDocuments(const char* table, const char* column) {
  DocCountCache& cache = DocCountFor(table, column);
  if (!count_hooks_installed_) {
    // A rollback can take back rows that were already counted, and a deletion removes them; either
    // voids every cached count. Inserts need no hook: the range scan below finds them.
    sqlite3_rollback_hook(
        db_, [](void* self) { ++static_cast<THrPayrollDB*>(self)->invalidation_generation_; },
        this);
    sqlite3_update_hook(
        db_,
        [](void* self, int op, const char*, const char*, sqlite3_int64) {
          if (op == SQLITE_DELETE) ++static_cast<THrPayrollDB*>(self)->invalidation_generation_;
        },
        this);
    count_hooks_installed_ = true;
  }

  // Read before the counts: a commit by another connection landing between the two then shows up
  // as a changed version next time, never as a stale count that looks current.
  int64_t data_version = 0;
  {
    CachedStatement st = PrepareCached("PRAGMA data_version;");
    if (st->Step()) data_version = st->Int(0);
  }
  const std::string t = table;
  const std::string c = column;

  bool trusted = cache.valid && cache.data_version == data_version &&
                 cache.invalidation_generation == invalidation_generation_;
  int64_t added = 0;
  int64_t last_rowid = 0;
  std::string last_row_no;
  if (trusted) {
    // One short walk per call, from the last counted row on. That row must still be there with
    // its number (a whole-table delete, which SQLite performs without calling the update hook,
    // would break that); the rows after it are the ones added since, usually one; the newest
    // row's number is kept for the next call's check.
    CachedStatement st =
        PrepareCached("SELECT rowid, " + c + " FROM " + t + " WHERE rowid >= :rid ORDER BY rowid;");
    st->Bind(":rid", cache.has_last_row ? cache.last_rowid : std::numeric_limits<int64_t>::min());
    bool first = cache.has_last_row;
    while (trusted && st->Step()) {
      if (first) {
        trusted = st->Int(0) == cache.last_rowid && st->Text(1) == cache.last_row_no;
        first = false;
        continue;
      }
      ++added;
      last_rowid = st->Int(0);
      last_row_no = st->Text(1);
    }
    if (first) trusted = false;  // the last counted row is gone
  }
  if (!trusted) {
    cache = DocCountCache{};
    // A bare COUNT(*) lets SQLite count the smallest index instead of the wide rows.
    CachedStatement count = PrepareCached("SELECT COUNT(*) FROM " + t + ";");
    if (count->Step()) added = count->Int(0);
    CachedStatement max = PrepareCached("SELECT MAX(rowid) FROM " + t + ";");
    if (max->Step()) last_rowid = max->Int(0);
    if (added > 0) {
      CachedStatement last = PrepareCached("SELECT " + c + " FROM " + t + " WHERE rowid = :rid;");
      last->Bind(":rid", last_rowid);
      last_row_no = last->Step() ? last->Text(0) : std::string();
    }
  }
  if (added > 0) {
    cache.last_row_no = last_row_no;
    cache.last_rowid = last_rowid;
    cache.has_last_row = true;
  }
  cache.row_count += added;
  cache.valid = true;
  cache.data_version = data_version;
  cache.invalidation_generation = invalidation_generation_;
  return cache.row_count;
}

std::string THrPayrollDB::NextDocumentNo(const std::string& prefix, const char* table,
                                         const char* column) {
  int64_t n = CountDocuments(table, column) + 1;
  int year = LocalNow().tm_year + 1900;
  // Equality on the number column is answered by its UNIQUE index.
  CachedStatement probe = PrepareCached("SELECT COUNT(*) AS cnt FROM " + std::string(table) +
                                        " WHERE " + std::string(column) + " = :no;");
  for (;; ++n) {
    std::string candidate = FormatDocumentNo(prefix, year, n);
    probe->Reset();
    probe->Bind(":no", candidate);
    if (!probe->Step() || probe->Int(0) == 0) return candidate;
  }
}

}  // namespace hrp
