#include "db/schema.h"

namespace hrp {

// A negative cache_size is read by SQLite as KiB, so this is roughly 8 MB of page cache; mmap_size
// 33554432 is 32 MiB, and busy_timeout waits up to 5000 ms for a lock before failing. SQLite
// leaves foreign_keys off per connection, so the REFERENCES clauses below are enforced only
// because this runs on each connection.
const char* const kConnectionPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-8000; PRAGMA mmap_size=33554432; PRAGMA busy_timeout=5000; "
    "PRAGMA foreign_keys=ON;";

// The CHECK (id = 1) limits hr_settings to a single row, and its numeric defaults equal the
// constants in settings.cpp. Apart from pay_channel, no TEXT column has a default, so every INSERT
// must name them all. UNIQUE(employee_id, payroll_month) makes the database itself reject a second
// payslip for the same employee and month.
const char* const kSchemaTables[5] = {
    "CREATE TABLE IF NOT EXISTS hr_settings ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "org_name TEXT NOT NULL, "
    "org_preset TEXT NOT NULL, "
    "tagline TEXT NOT NULL, "
    "address_line TEXT NOT NULL, "
    "phone_email TEXT NOT NULL, "
    "employer_kra_pin TEXT NOT NULL, "
    "employer_nssf_sha_info TEXT NOT NULL, "
    "bank_disburse_info TEXT NOT NULL, "
    "dept_label TEXT NOT NULL, "
    "nssf_upper_limit_kes REAL NOT NULL DEFAULT 72000.0, "
    "personal_relief_kes REAL NOT NULL DEFAULT 2400.0, "
    "max_advance_pct REAL NOT NULL DEFAULT 50.0, "
    "standard_work_days INTEGER NOT NULL DEFAULT 22, "
    "payslip_footer TEXT NOT NULL, "
    "logo_data_uri TEXT NOT NULL, "
    "brand_color TEXT NOT NULL, "
    "sign1_title TEXT NOT NULL, "
    "sign2_title TEXT NOT NULL, "
    "sign3_title TEXT NOT NULL);",

    "CREATE TABLE IF NOT EXISTS employees ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "staff_no TEXT NOT NULL UNIQUE, "
    "full_name TEXT NOT NULL, "
    "job_title TEXT NOT NULL, "
    "dept_name TEXT NOT NULL, "
    "kra_pin TEXT NOT NULL, "
    "sha_no TEXT NOT NULL, "
    "nssf_no TEXT NOT NULL, "
    "phone TEXT NOT NULL, "
    "bank_account TEXT NOT NULL, "
    "pay_channel TEXT NOT NULL DEFAULT 'Bank EFT', "
    "basic_salary_kes REAL NOT NULL DEFAULT 0, "
    "house_allowance_kes REAL NOT NULL DEFAULT 0, "
    "transport_allowance_kes REAL NOT NULL DEFAULT 0, "
    "monthly_gross_kes REAL NOT NULL DEFAULT 0, "
    "open_advances_kes REAL NOT NULL DEFAULT 0, "
    "is_active INTEGER NOT NULL DEFAULT 1, "
    "created_at TEXT NOT NULL);",

    "CREATE TABLE IF NOT EXISTS salary_advances ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "voucher_no TEXT NOT NULL UNIQUE, "
    "employee_id INTEGER NOT NULL REFERENCES employees(id), "
    "advance_month TEXT NOT NULL, "
    "reason TEXT NOT NULL, "
    "ref_code TEXT NOT NULL, "
    "amount_kes REAL NOT NULL, "
    "gross_salary_kes REAL NOT NULL, "
    "open_advances_after_kes REAL NOT NULL, "
    "created_at TEXT NOT NULL);",

    "CREATE TABLE IF NOT EXISTS attendance_logs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "log_no TEXT NOT NULL UNIQUE, "
    "employee_id INTEGER NOT NULL REFERENCES employees(id), "
    "payroll_month TEXT NOT NULL, "
    "days_worked REAL NOT NULL DEFAULT 0, "
    "paid_leave_days REAL NOT NULL DEFAULT 0, "
    "unpaid_absent_days REAL NOT NULL DEFAULT 0, "
    "unpaid_deduction_kes REAL NOT NULL DEFAULT 0, "
    "notes TEXT NOT NULL, "
    "created_at TEXT NOT NULL);",

    "CREATE TABLE IF NOT EXISTS payslips ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "payslip_no TEXT NOT NULL UNIQUE, "
    "employee_id INTEGER NOT NULL REFERENCES employees(id), "
    "payroll_month TEXT NOT NULL, "
    "basic_salary_kes REAL NOT NULL, "
    "house_allowance_kes REAL NOT NULL, "
    "transport_allowance_kes REAL NOT NULL, "
    "bonus_overtime_kes REAL NOT NULL, "
    "overtime_pay_kes REAL NOT NULL DEFAULT 0, "
    "unpaid_absent_ded_kes REAL NOT NULL, "
    "gross_pay_kes REAL NOT NULL, "
    "nssf_employee_kes REAL NOT NULL, "
    "nssf_employer_kes REAL NOT NULL, "
    "sha_kes REAL NOT NULL, "
    "housing_levy_emp_kes REAL NOT NULL, "
    "housing_levy_er_kes REAL NOT NULL, "
    "taxable_pay_kes REAL NOT NULL, "
    "gross_tax_kes REAL NOT NULL, "
    "personal_relief_kes REAL NOT NULL, "
    "paye_kes REAL NOT NULL, "
    "advance_recovered_kes REAL NOT NULL, "
    "other_deductions_kes REAL NOT NULL DEFAULT 0, "
    "total_deductions_kes REAL NOT NULL, "
    "net_pay_kes REAL NOT NULL, "
    "open_advances_after_kes REAL NOT NULL, "
    "payment_channel TEXT NOT NULL, "
    "payment_ref TEXT NOT NULL, "
    "notes TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "UNIQUE(employee_id, payroll_month));",
};

// An expression index on UPPER(ref_code) serves only queries that write that same expression, so a
// query comparing ref_code any other way scans the table.
const char* const kSchemaIndexes[2] = {
    // The deduction is part of the key so the month's sum is read from the index alone.
    "CREATE INDEX IF NOT EXISTS idx_attendance_logs_month_deduction "
    "ON attendance_logs (employee_id, payroll_month, unpaid_deduction_kes);",
    "CREATE INDEX IF NOT EXISTS idx_salary_advances_ref_upper ON salary_advances (UPPER(ref_code));",
};

// SQLite needs a non-NULL default to add a NOT NULL column, hence DEFAULT 0, and payslips stored
// before the column existed read 0. The CREATE TABLE above already has both columns, so on a fresh
// database both statements fail.
const char* const kSchemaMigrations[2] = {
    "ALTER TABLE payslips ADD COLUMN overtime_pay_kes REAL NOT NULL DEFAULT 0;",
    "ALTER TABLE payslips ADD COLUMN other_deductions_kes REAL NOT NULL DEFAULT 0;",
};

}  // namespace hrp
