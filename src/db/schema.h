// The payroll schema: the five tables in creation order and the migrations that bring an older
// payslips table up to date. Kept apart so the backup restore can name the same tables.
#pragma once

namespace hrp {

// CREATE TABLE IF NOT EXISTS statements, in the order they are created.
extern const char* const kSchemaTables[5];

// Indexes for the lookups the payroll repeats per employee (the attendance sum of a month, the
// case-blind advance reference guard), so they never scan a whole table. Created with the tables.
extern const char* const kSchemaIndexes[2];

// ALTER statements run after the tables exist; each fails harmlessly on a current table.
extern const char* const kSchemaMigrations[2];

// Connection settings run once on every new connection.
extern const char* const kConnectionPragmas;

}  // namespace hrp
