-- What must hold in the payroll database whenever the engine stops, however it stops.
-- Each row is "<check>|<rows that break it>"; every count must be 0. Run with
--   sqlite3 -batch -noheader -separator '|' <database> '.read invariants.sql'
-- Money is compared with the store's own tolerance of a cent.

SELECT 'integrity_check',
       CASE WHEN (SELECT group_concat(integrity_check) FROM pragma_integrity_check) = 'ok'
            THEN 0 ELSE 1 END;

SELECT 'foreign_keys', (SELECT count(*) FROM pragma_foreign_key_check);

-- A payslip row is written whole: every required column present and filled.
SELECT 'payslip_incomplete', count(*) FROM payslips WHERE
     payslip_no NOT GLOB 'SLP-[0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]*'
  OR employee_id NOT IN (SELECT id FROM employees)
  OR payroll_month NOT GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]'
  OR typeof(basic_salary_kes) <> 'real' OR basic_salary_kes <= 0
  OR typeof(gross_pay_kes) <> 'real' OR gross_pay_kes <= 0
  OR typeof(net_pay_kes) <> 'real' OR net_pay_kes < 0
  OR typeof(total_deductions_kes) <> 'real' OR total_deductions_kes <= 0
  OR nssf_employee_kes <= 0 OR sha_kes < 300 OR housing_levy_emp_kes <= 0
  OR personal_relief_kes <= 0 OR taxable_pay_kes < 0 OR paye_kes < 0
  OR advance_recovered_kes < 0 OR other_deductions_kes < 0 OR open_advances_after_kes < 0
  OR payment_channel = '' OR payment_ref = ''
  OR created_at NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:*';

-- The amounts of one payslip agree with each other.
SELECT 'payslip_gross_sum', count(*) FROM payslips WHERE
  abs(basic_salary_kes + house_allowance_kes + transport_allowance_kes + bonus_overtime_kes
      + overtime_pay_kes - unpaid_absent_ded_kes - gross_pay_kes) > 0.011;
SELECT 'payslip_deduction_sum', count(*) FROM payslips WHERE
  abs(nssf_employee_kes + sha_kes + housing_levy_emp_kes + paye_kes + advance_recovered_kes
      + other_deductions_kes - total_deductions_kes) > 0.011;
SELECT 'payslip_net', count(*) FROM payslips WHERE
  abs(max(0, gross_pay_kes - total_deductions_kes) - net_pay_kes) > 0.011;
SELECT 'payslip_statutory', count(*) FROM payslips WHERE
     nssf_employer_kes <> nssf_employee_kes OR housing_levy_er_kes <> housing_levy_emp_kes
  OR abs(max(0, gross_pay_kes - nssf_employee_kes - sha_kes - housing_levy_emp_kes)
         - taxable_pay_kes) > 0.011
  OR abs(CASE WHEN taxable_pay_kes <= 24000 THEN 0
              ELSE max(0, gross_tax_kes - personal_relief_kes) END - paye_kes) > 0.011;

-- A bulk payslip carries the whole of the month's recorded unpaid absence.
SELECT 'bulk_absence_deduction', count(*) FROM payslips p WHERE
  p.notes = 'Bulk Monthly Payroll (' || p.payroll_month || ')' AND
  abs(p.unpaid_absent_ded_kes - (SELECT coalesce(sum(a.unpaid_deduction_kes), 0)
                                 FROM attendance_logs a
                                 WHERE a.employee_id = p.employee_id
                                   AND a.payroll_month = p.payroll_month)) > 0.011;

-- One payslip per employee and month.
SELECT 'double_payslip', count(*) FROM
  (SELECT 1 FROM payslips GROUP BY employee_id, payroll_month HAVING count(*) > 1);

-- Advances: what is open is what was issued less what payslips recovered.
SELECT 'advance_incomplete', count(*) FROM salary_advances WHERE
     voucher_no NOT GLOB 'SADV-[0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]*'
  OR employee_id NOT IN (SELECT id FROM employees)
  OR typeof(amount_kes) <> 'real' OR amount_kes <= 0 OR ref_code = ''
  OR advance_month NOT GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]'
  OR created_at NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:*';
SELECT 'advance_balance', count(*) FROM employees e WHERE
  abs(e.open_advances_kes
      - (SELECT coalesce(sum(a.amount_kes), 0) FROM salary_advances a WHERE a.employee_id = e.id)
      + (SELECT coalesce(sum(p.advance_recovered_kes), 0) FROM payslips p
         WHERE p.employee_id = e.id)) > 0.011
  OR e.open_advances_kes < -0.001;
SELECT 'attendance_incomplete', count(*) FROM attendance_logs WHERE
     log_no NOT GLOB 'ATT-[0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]*'
  OR employee_id NOT IN (SELECT id FROM employees) OR unpaid_deduction_kes < 0;

-- No document number or advance reference is used twice.
SELECT 'dup_payslip_no', count(*) FROM
  (SELECT 1 FROM payslips GROUP BY payslip_no HAVING count(*) > 1);
SELECT 'dup_voucher_no', count(*) FROM
  (SELECT 1 FROM salary_advances GROUP BY voucher_no HAVING count(*) > 1);
SELECT 'dup_log_no', count(*) FROM
  (SELECT 1 FROM attendance_logs GROUP BY log_no HAVING count(*) > 1);
SELECT 'dup_advance_ref', count(*) FROM
  (SELECT 1 FROM salary_advances GROUP BY upper(ref_code) HAVING count(*) > 1);

-- The AUTOINCREMENT counters never fall behind the rows (a new row would reuse an id).
SELECT 'id_counters', count(*) FROM (
  SELECT 'employees' AS t, max(id) AS m FROM employees UNION ALL
  SELECT 'salary_advances', max(id) FROM salary_advances UNION ALL
  SELECT 'attendance_logs', max(id) FROM attendance_logs UNION ALL
  SELECT 'payslips', max(id) FROM payslips) AS r
  WHERE r.m IS NOT NULL
    AND r.m > coalesce((SELECT seq FROM sqlite_sequence s WHERE s.name = r.t), 0);
