/*
 * Wraps the sqlite3 C calls in three RAII types and turns every failing result code into a DbError
 * carrying sqlite's message. A Statement prepares its SQL on construction, binds values by
 * parameter name, steps through rows and reads columns by index or by case-insensitive name.
 * ResultSet steps once on construction, so the caller sees either a first row or Eof.
 * WriteTransaction issues BEGIN IMMEDIATE, rolls back in its destructor unless Commit succeeded,
 * and moves an optional caller-owned counter up and down with its lifetime.
 */
#include "db/sqlite_handles.h"

#include <strings.h>

namespace hrp {
namespace {

[[noreturn]] void Throw(sqlite3* db, const char* what) {
  // The message is read from the connection before the exception is built; an empty `what`, as the
  // constructor and Step pass, leaves sqlite's message unprefixed.
  std::string message = db ? sqlite3_errmsg(db) : "database unavailable";
  if (what && *what) message = std::string(what) + ": " + message;
  throw DbError(message);
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    // A failed prepare may still have set stmt_, so it is finalized here; finalizing a null handle
    // does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    Throw(db, "");
  }
  // SQL that is only whitespace or comments prepares with SQLITE_OK but gives a null handle;
  // rejecting it means no later call sees a null statement.
  if (!stmt_) throw DbError("empty SQL statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The source keeps a null handle, so its destructor's finalize does nothing and the statement is
// finalized only once.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

static int ParamIndex(sqlite3_stmt* stmt, const char* name) {
  int index = sqlite3_bind_parameter_index(stmt, name);
  // The name must include its prefix (":id", not "id"); sqlite returns index 0 for a name the
  // statement does not contain.
  if (index == 0) throw DbError(std::string("unknown SQL parameter ") + name);
  return index;
}

Statement& Statement::Bind(const char* name, std::string_view text) {
  // SQLITE_TRANSIENT makes sqlite copy the bytes, so the string_view may end before Step; the
  // explicit length keeps embedded NULs and needs no terminator.
  if (sqlite3_bind_text(stmt_, ParamIndex(stmt_, name), text.data(),
                        static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Throw(db_, "bind");
  return *this;
}

Statement& Statement::Bind(const char* name, double value) {
  if (sqlite3_bind_double(stmt_, ParamIndex(stmt_, name), value) != SQLITE_OK) Throw(db_, "bind");
  return *this;
}

Statement& Statement::Bind(const char* name, int64_t value) {
  if (sqlite3_bind_int64(stmt_, ParamIndex(stmt_, name), value) != SQLITE_OK) Throw(db_, "bind");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY or a constraint failure, raises; Throw never returns, so
  // no value follows.
  Throw(db_, "");
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // After clearing, every parameter is NULL, so a reused statement must be bound again in full.
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::ColumnName(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

int Statement::ColumnIndex(std::string_view name) const {
  int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    const char* col = sqlite3_column_name(stmt_, i);
    // The lengths are compared first, so the match is exact apart from ASCII case: "ID" finds
    // "id", but "i" does not. The first of any duplicate names wins.
    if (col && name.size() == std::char_traits<char>::length(col) &&
        strncasecmp(col, name.data(), name.size()) == 0)
      return i;
  }
  throw DbError("unknown column " + std::string(name));
}

bool Statement::HasColumn(std::string_view name) const {
  int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    const char* col = sqlite3_column_name(stmt_, i);
    if (col && name.size() == std::char_traits<char>::length(col) &&
        strncasecmp(col, name.data(), name.size()) == 0)
      return true;
  }
  return false;
}

bool Statement::IsNull(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

int Statement::ColumnType(int index) const { return sqlite3_column_type(stmt_, index); }

std::string Statement::Text(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  // A NULL column gives a null pointer and returns "", the same as empty text; IsNull tells the
  // two apart.
  if (!text) return "";
  // column_bytes is called after column_text, so it measures the text form just produced.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

double Statement::Real(int index) const { return sqlite3_column_double(stmt_, index); }

int64_t Statement::Int(int index) const { return sqlite3_column_int64(stmt_, index); }

ResultSet::ResultSet(Statement statement) : statement_(std::move(statement)) {
  // An error on the first step escapes the constructor, and no ResultSet exists.
  eof_ = !statement_.Step();
}

void ResultSet::Next() {
  // Once the end is reached, the statement is not stepped again, however often Next is called.
  if (!eof_) eof_ = !statement_.Step();
}

WriteTransaction::WriteTransaction(sqlite3* db, int* depth) : db_(db), depth_(depth) {
  // If BEGIN fails, the exception leaves before depth changes and the destructor never runs, so
  // the counter stays balanced.
  ExecOrThrow(db_, "BEGIN IMMEDIATE;");
  if (depth_) ++*depth_;
}

WriteTransaction::~WriteTransaction() {
  // The rollback result is ignored, so the destructor never throws.
  if (!done_) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  if (depth_) --*depth_;
}

void WriteTransaction::Commit() {
  // If COMMIT fails, done_ stays false and the destructor still rolls back.
  ExecOrThrow(db_, "COMMIT;");
  done_ = true;
}

void ExecOrThrow(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The error text allocated by sqlite3_exec is copied before sqlite3_free releases it.
    std::string message = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw DbError(message);
  }
}

}  // namespace hrp
