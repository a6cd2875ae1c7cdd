#include "db/hr_payroll_db.h"

#include <filesystem>

#include "db/schema.h"

namespace hrp {

THrPayrollDB::THrPayrollDB(const std::string& path) : path_(path) {
  std::filesystem::path absolute = std::filesystem::absolute(path);
  if (absolute.has_parent_path()) std::filesystem::create_directories(absolute.parent_path());

  if (sqlite3_open_v2(absolute.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "cannot open database";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(message);
  }
  // The settings text's own result is not checked: a pragma a build lacks must not stop start-up.
  sqlite3_exec(db_, kConnectionPragmas, nullptr, nullptr, nullptr);
  try {
    CreateSchema();
    SeedDefaultSettings();
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

THrPayrollDB::~THrPayrollDB() {
  if (!db_) return;
  statement_cache_.clear();  // a kept statement would stop the close from checkpointing
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA optimize;", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void THrPayrollDB::CreateSchema() {
  {
    WriteTransaction tx = BeginWrite();
    for (const char* create : kSchemaTables) ExecOrThrow(db_, create);
    for (const char* index : kSchemaIndexes) ExecOrThrow(db_, index);
    tx.Commit();
  }
  // Expected to fail with "duplicate column" on a current table.
  for (const char* migration : kSchemaMigrations)
    sqlite3_exec(db_, migration, nullptr, nullptr, nullptr);
}

THrPayrollDB::CachedStatement THrPayrollDB::PrepareCached(std::string_view sql) {
  // Every handle resets its statement when it goes out of scope, so a kept one is ready as is.
  auto it = statement_cache_.find(sql);
  if (it == statement_cache_.end())
    it = statement_cache_.emplace(std::string(sql), std::make_unique<Statement>(db_, sql)).first;
  return CachedStatement(*it->second);
}

ResultSet THrPayrollDB::OpenQuery(const std::string& sql) {
  try {
    return ResultSet(Statement(db_, sql));
  } catch (const DbError&) {
    // A stale or failed transaction left behind by someone else is dropped before the retry;
    // an operation's own write transaction is never touched here.
    if (write_depth_ == 0 && !sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    return ResultSet(Statement(db_, sql));
  }
}

}  // namespace hrp
