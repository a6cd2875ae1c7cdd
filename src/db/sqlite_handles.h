// Small RAII wrappers over the sqlite3 C interface: a prepared statement with named parameters
// and column access by name, and a write transaction that rolls back unless committed.
//
// Every value reaches SQL through a named parameter (":name"); no wrapper formats values into SQL
// text. Not thread-safe: a statement belongs to the thread that uses its connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hrp {

// Raised for any failure of the database engine; carries sqlite's own message.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message) : std::runtime_error(message) {}
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds a named parameter such as ":id". Unknown names raise DbError, so a typo cannot slip by.
  Statement& Bind(const char* name, std::string_view text);
  Statement& Bind(const char* name, const char* text) { return Bind(name, std::string_view(text)); }
  Statement& Bind(const char* name, const std::string& text) {
    return Bind(name, std::string_view(text));
  }
  Statement& Bind(const char* name, double value);
  Statement& Bind(const char* name, int64_t value);
  Statement& Bind(const char* name, int32_t value) { return Bind(name, int64_t{value}); }

  // Advances to the next row: true when a row is available, false when done. Raises on error.
  bool Step();
  // Runs a statement that returns no rows to completion.
  void Run();
  void Reset();

  // Column access for the current row. By-name lookups raise DbError for an unknown column.
  int ColumnCount() const;
  std::string ColumnName(int index) const;
  int ColumnIndex(std::string_view name) const;
  bool HasColumn(std::string_view name) const;
  bool IsNull(int index) const;
  std::string Text(int index) const;
  double Real(int index) const;
  int64_t Int(int index) const;
  std::string Text(std::string_view name) const { return Text(ColumnIndex(name)); }
  double Real(std::string_view name) const { return Real(ColumnIndex(name)); }
  int64_t Int(std::string_view name) const { return Int(ColumnIndex(name)); }
  int ColumnType(int index) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// A result set already positioned on its first row (or at its end), as the read path hands out.
class ResultSet {
 public:
  explicit ResultSet(Statement statement);
  bool Eof() const { return eof_; }
  void Next();
  const Statement& row() const { return statement_; }
  std::string Text(std::string_view name) const { return statement_.Text(name); }
  double Real(std::string_view name) const { return statement_.Real(name); }
  int64_t Int(std::string_view name) const { return statement_.Int(name); }
  Statement& statement() { return statement_; }

 private:
  Statement statement_;
  bool eof_ = true;
};

// One operation's write transaction: BEGIN IMMEDIATE on construction, ROLLBACK in the destructor
// unless Commit() was called, so an operation's statements land together or not at all.
class WriteTransaction {
 public:
  // depth, when given, counts the open write transactions of the owning store.
  explicit WriteTransaction(sqlite3* db, int* depth = nullptr);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void Commit();

 private:
  sqlite3* db_;
  int* depth_;
  bool done_ = false;
};

// Runs SQL text without parameters (schema, pragmas); raises DbError on failure.
void ExecOrThrow(sqlite3* db, const char* sql);

}  // namespace hrp
