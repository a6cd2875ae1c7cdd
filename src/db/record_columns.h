// RecordColumns: copies a result row into a record by column name. Each record type lists its
// fields once; a row fills every field whose column it carries (a joined row brings the record's
// own columns plus the employee's) and ignores the rest, so "copy every column of the same name"
// is one pass over the row with one hash lookup per column.
//
// Used by the store's Get... operations (payslip.cpp, advances.cpp, attendance.cpp). A map is
// built once per record type as a function-local static and only read afterwards, so sharing it
// between threads is safe; filling a record is as thread-safe as the statement it reads.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "db/sqlite_handles.h"

namespace hrp {

template <typename Record>
class RecordColumns {
 public:
  using Field = std::variant<std::string Record::*, double Record::*, int32_t Record::*>;

  RecordColumns(std::initializer_list<std::pair<const std::string_view, Field>> fields)
      : fields_(fields) {}

  void Fill(const Statement& row, Record& out) const {
    const int count = row.ColumnCount();
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(row.raw(), i);
      if (name == nullptr) continue;
      auto it = fields_.find(name);
      if (it == fields_.end()) continue;
      const Field& field = it->second;
      if (auto text = std::get_if<std::string Record::*>(&field)) {
        out.*(*text) = row.Text(i);
      } else if (auto real = std::get_if<double Record::*>(&field)) {
        out.*(*real) = row.Real(i);
      } else {
        out.*std::get<int32_t Record::*>(field) = static_cast<int32_t>(row.Int(i));
      }
    }
  }

 private:
  std::unordered_map<std::string_view, Field> fields_;
};

}  // namespace hrp
