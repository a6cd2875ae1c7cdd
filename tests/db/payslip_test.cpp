// GeneratePayslip and GetPayslip on a real database: the worked examples to the cent, the
// guards, the recovery and check-off rules, the defaults, and that refusals write nothing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "payroll_fixture.h"

namespace hrp {
namespace {

using testing::PayrollDbTest;

// Builds the smallest request the tests start from: only the employee and the month are set, and
// every other field keeps TPayslipInput's own defaults. The default month 2026-11 is also the
// month the fixture's clock reports as current.
TPayslipInput InputFor(int32_t employee_id, const std::string& month = "2026-11") {
  TPayslipInput in;
  in.employee_id = employee_id;
  in.payroll_month = month;
  return in;
}

// Adds nothing to PayrollDbTest. Each test uses the fixture's database and its helpers, such as
// AddEmployee, SetOpenAdvances, Snapshot, ChangeSettings and OpenAdvances.
class PayslipTest : public PayrollDbTest {};

// The record GeneratePayslip hands back must be the stored row, field for field.
void ExpectSameAsStored(THrPayrollDB& db, const TPayslipRecord& got) {
  TPayslipRecord s;
  // Reads the payslip back by the number GeneratePayslip returned, so a failure here means the
  // returned number matches no stored row.
  ASSERT_TRUE(db.GetPayslip(got.payslip_no, s));
  EXPECT_EQ(got.id, s.id);
  EXPECT_EQ(got.employee_id, s.employee_id);
  // A braced list of member pointers deduces one element type, so the string members and the
  // double members need separate loops. The two integer ids are compared on their own above.
  for (auto field :
       {&TPayslipRecord::payslip_no, &TPayslipRecord::staff_no, &TPayslipRecord::full_name,
        &TPayslipRecord::job_title, &TPayslipRecord::dept_name, &TPayslipRecord::kra_pin,
        &TPayslipRecord::sha_no, &TPayslipRecord::nssf_no, &TPayslipRecord::phone,
        &TPayslipRecord::bank_account, &TPayslipRecord::payroll_month,
        &TPayslipRecord::payment_channel, &TPayslipRecord::payment_ref, &TPayslipRecord::notes,
        &TPayslipRecord::created_at})
    EXPECT_EQ(got.*field, s.*field);
  // Exact equality is intended for the amounts: the returned and stored values should be the same
  // rounded cents, so any difference shows a value changed between computing and storing.
  for (auto field :
       {&TPayslipRecord::basic_salary_kes,        &TPayslipRecord::house_allowance_kes,
        &TPayslipRecord::transport_allowance_kes, &TPayslipRecord::bonus_overtime_kes,
        &TPayslipRecord::overtime_pay_kes,        &TPayslipRecord::unpaid_absent_ded_kes,
        &TPayslipRecord::gross_pay_kes,           &TPayslipRecord::nssf_employee_kes,
        &TPayslipRecord::nssf_employer_kes,       &TPayslipRecord::sha_kes,
        &TPayslipRecord::housing_levy_emp_kes,    &TPayslipRecord::housing_levy_er_kes,
        &TPayslipRecord::taxable_pay_kes,         &TPayslipRecord::gross_tax_kes,
        &TPayslipRecord::personal_relief_kes,     &TPayslipRecord::paye_kes,
        &TPayslipRecord::advance_recovered_kes,   &TPayslipRecord::other_deductions_kes,
        &TPayslipRecord::total_deductions_kes,    &TPayslipRecord::net_pay_kes,
        &TPayslipRecord::open_advances_after_kes})
    EXPECT_EQ(got.*field, s.*field);
}

TEST_F(PayslipTest, WorkedExamplesToTheCent) {
  struct Row {
    // open_advances is the balance set before the run. Every row expects it to be recovered in
    // full, because each balance is below the pay left after statutory deductions.
    double basic, house, transport, open_advances;
    double nssf, sha, levy, taxable, gross_tax, paye, recovery, total, net;
  };
  // Take the 50000 row: NSSF 3000, SHA 1375 and levy 750 leave 44875 taxable. The bands give 2400
  // + 2083.25 + 3762.60 = 8245.85 of tax, and less the 2400 relief that is 5845.85 of PAYE. Total
  // deductions are 3000 + 1375 + 750 + 5845.85 = 10970.85, which leaves 39029.15.
  const std::vector<Row> rows = {
      {9000, 0, 0, 0, 540.00, 300.00, 135.00, 8025.00, 802.50, 0.00, 0.00, 975.00, 8025.00},
      {20000, 0, 0, 0, 1200.00, 550.00, 300.00, 17950.00, 1795.00, 0.00, 0.00, 2050.00, 17950.00},
      {40000, 6000, 4000, 0, 3000.00, 1375.00, 750.00, 44875.00, 8245.85, 5845.85, 0.00, 10970.85,
       39029.15},
      {100000, 10000, 10000, 5000, 4320.00, 3300.00, 1800.00, 110580.00, 27957.35, 25557.35,
       5000.00, 39977.35, 80022.65},
      {1000000, 0, 0, 0, 4320.00, 27500.00, 15000.00, 953180.00, 295896.35, 293496.35, 0.00,
       340316.35, 659683.65},
  };
  int n = 0;
  for (const Row& r : rows) {
    // A new staff number per row makes each row a new employee, so no row runs into the duplicate
    // month guard.
    const std::string staff = "EMP00" + std::to_string(++n);
    SCOPED_TRACE(staff);
    const int32_t id = AddEmployee(staff, r.basic, r.house, r.transport);
    SetOpenAdvances(id, r.open_advances);

    TPayslipRecord p;
    std::string error;
    ASSERT_TRUE(db().GeneratePayslip(InputFor(id), p, error)) << error;
    EXPECT_EQ(p.gross_pay_kes, r.basic + r.house + r.transport);
    EXPECT_EQ(p.nssf_employee_kes, r.nssf);
    EXPECT_EQ(p.nssf_employer_kes, r.nssf);
    EXPECT_EQ(p.sha_kes, r.sha);
    EXPECT_EQ(p.housing_levy_emp_kes, r.levy);
    EXPECT_EQ(p.housing_levy_er_kes, r.levy);
    EXPECT_EQ(p.taxable_pay_kes, r.taxable);
    EXPECT_EQ(p.gross_tax_kes, r.gross_tax);
    EXPECT_EQ(p.personal_relief_kes, 2400.00);
    EXPECT_EQ(p.paye_kes, r.paye);
    EXPECT_EQ(p.advance_recovered_kes, r.recovery);
    EXPECT_EQ(p.total_deductions_kes, r.total);
    EXPECT_EQ(p.net_pay_kes, r.net);
    EXPECT_EQ(p.open_advances_after_kes, 0);
    // The balance is checked on the record and in the employee's stored advances, so the recovery
    // must be written back and not only reported.
    EXPECT_EQ(OpenAdvances(id), 0);
    // The numbers run from SLP-2026-0001 to 0005 across different employees, so one sequence is
    // shared by all of them. The literal prefix only builds the right number while there are fewer
    // than ten rows.
    EXPECT_EQ(p.payslip_no, "SLP-2026-000" + std::to_string(n));
    ExpectSameAsStored(db(), p);
  }
}

// The settings reach the computation, and the band edges hold through the whole operation.
TEST_F(PayslipTest, SettingsAndBandEdgesThroughTheStore) {
  struct Row {
    const char* name;
    double upper_limit, relief, basic;
    double nssf, taxable, gross_tax, paye;
  };
  // These rows repeat cases of the pure statutory test through the whole store. For example, with
  // the limit raised to 100000, a gross of 100000 pays 6 % of 100000, which is 6000, instead of
  // 4320 capped at 72000.
  const std::vector<Row> rows = {
      {"taxable exactly 24000", 72000, 2400, 26740.95, 1604.46, 24000.00, 2400.00, 0},
      {"taxable 24000.01", 72000, 2400, 26740.96, 1604.46, 24000.01, 2400.00, 0},
      {"relief 0, taxable 20000", 72000, 0, 22284.12, 1337.05, 20000.00, 2000.00, 0},
      {"relief 0, taxable 30000", 72000, 0, 33426.18, 2005.57, 30000.00, 3900.00, 3900.00},
      {"upper limit 72000 caps NSSF", 72000, 2400, 100000, 4320.00, 91430.00, 22212.35, 19812.35},
      {"upper limit 100000", 100000, 2400, 100000, 6000.00, 89750.00, 21708.35, 19308.35},
      {"upper limit 100000, gross above it", 100000, 2400, 150000, 6000.00, 137625.00, 36070.85,
       33670.85},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The stored settings change before each row's payslip, so matching figures show that
    // GeneratePayslip reads the current limit and relief rather than fixed rates.
    ChangeSettings([&](THrSettings& s) {
      s.nssf_upper_limit_kes = r.upper_limit;
      s.personal_relief_kes = r.relief;
    });
    const int32_t id = AddEmployee("EMP" + std::to_string(100 + ++n), r.basic);
    TPayslipRecord p;
    std::string error;
    ASSERT_TRUE(db().GeneratePayslip(InputFor(id), p, error)) << error;
    EXPECT_EQ(p.nssf_employee_kes, r.nssf);
    EXPECT_EQ(p.nssf_employer_kes, r.nssf);
    EXPECT_EQ(p.taxable_pay_kes, r.taxable);
    EXPECT_EQ(p.gross_tax_kes, r.gross_tax);
    EXPECT_EQ(p.personal_relief_kes, r.relief);
    EXPECT_EQ(p.paye_kes, r.paye);
  }
}

TEST_F(PayslipTest, SmallPayPaysTheShaMinimum) {
  const int32_t id = AddEmployee("EMP001", 9000);
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id), p, error)) << error;
  EXPECT_EQ(p.sha_kes, 300.00);  // 2.75 % would be 247.50
}

TEST_F(PayslipTest, AdvancesAbovePayAfterStatutoryAreRecoveredAsFarAsItGoes) {
  const int32_t id = AddEmployee("EMP001", 9000);
  SetOpenAdvances(id, 10000);
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id), p, error)) << error;
  EXPECT_EQ(p.advance_recovered_kes, 8025.00);  // 9000 less 975 of statutory deductions
  // Recovery takes all that is left, so total deductions equal the 9000 gross and net pay stops at
  // zero instead of going negative.
  EXPECT_EQ(p.total_deductions_kes, 9000.00);
  EXPECT_EQ(p.net_pay_kes, 0);
  EXPECT_EQ(p.open_advances_after_kes, 1975.00);
  EXPECT_EQ(OpenAdvances(id), 1975.00);
}

TEST_F(PayslipTest, CheckOffMustFitTheRemainingPayAndIsNeverCut) {
  // 50000 gross leaves 39029.15 after statutory deductions and 4029.15 after recovering 35000.
  struct Row {
    const char* name;
    double other;
    bool accepted;
    double stored_other, net;
  };
  // Each row uses a fresh employee with 35000 of advances. The check-off is compared, in cents,
  // with the 4029.15 left after that recovery.
  const std::vector<Row> rows = {
      {"exactly the remaining pay", 4029.15, true, 4029.15, 0},
      {"a fraction of a cent above rounds back to it", 4029.154, true, 4029.15, 0},
      // Rounded to cents first, as every input amount is, 0.009 above is a whole cent above:
      // accepting it would deduct a cent the employee does not have.
      {"0.009 above is a cent above once rounded", 4029.159, false, 0, 0},
      {"one cent above", 4029.16, false, 0, 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const int32_t id = AddEmployee("EMP00" + std::to_string(++n), 40000, 6000, 4000);
    SetOpenAdvances(id, 35000);
    TPayslipInput in = InputFor(id);
    in.other_deductions_kes = r.other;
    // Taken before the call, so a refusal can be shown to leave the database as it was, the
    // advance balance included.
    const testing::DbSnapshot before = Snapshot();
    TPayslipRecord p;
    std::string error;
    const bool ok = db().GeneratePayslip(in, p, error);
    ASSERT_EQ(ok, r.accepted) << error;
    if (ok) {
      EXPECT_EQ(p.other_deductions_kes, r.stored_other);
      // An accepted check-off is taken whole. Recovery stays 35000 and deductions add up to the
      // full 50000 gross.
      EXPECT_EQ(p.advance_recovered_kes, 35000);
      EXPECT_EQ(p.total_deductions_kes, 50000);
      EXPECT_EQ(p.net_pay_kes, r.net);
    } else {
      // The message quotes the check-off after rounding, which is why both refused rows expect KES
      // 4,029.16.
      EXPECT_EQ(error,
                "HELB / SACCO / Union check-off (KES 4,029.16) exceeds remaining net pay "
                "(KES 4,029.15) after statutory deductions and advance recovery.");
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(PayslipTest, BonusAndOvertimeAddToGrossAndAbsenceTakesAway) {
  const int32_t id = AddEmployee("EMP001", 40000, 6000, 4000);
  TPayslipInput in = InputFor(id);
  in.bonus_overtime_kes = 5000;
  in.unpaid_absent_ded_kes = 5000;
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(in, p, error)) << error;
  // The bonus and the absence cancel out: 50000 + 5000 - 5000 keeps gross at 50000, so PAYE and
  // net pay match the worked 50000 row.
  EXPECT_EQ(p.gross_pay_kes, 50000);
  EXPECT_EQ(p.bonus_overtime_kes, 5000);
  EXPECT_EQ(p.unpaid_absent_ded_kes, 5000);
  EXPECT_EQ(p.paye_kes, 5845.85);
  EXPECT_EQ(p.net_pay_kes, 39029.15);

  const int32_t other = AddEmployee("EMP002", 40000);
  TPayslipInput with_overtime = InputFor(other);
  // Overtime is an input of its own. 10000.004 is rounded to 10000 and stored as overtime pay
  // while the bonus stays 0, and gross becomes 40000 + 10000.
  with_overtime.overtime_pay_kes = 10000.004;
  ASSERT_TRUE(db().GeneratePayslip(with_overtime, p, error)) << error;
  EXPECT_EQ(p.overtime_pay_kes, 10000);
  EXPECT_EQ(p.bonus_overtime_kes, 0);
  EXPECT_EQ(p.gross_pay_kes, 50000);
}

TEST_F(PayslipTest, RefusalsAreCheckedInOrderAndWriteNothing) {
  const int32_t id = AddEmployee("EMP001", 20000);
  SetOpenAdvances(id, 1000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    TPayslipInput in;
    std::string error;
  };
  // Copies the valid base request for this employee and applies one edit, so each row differs only
  // in the fields it tests.
  auto with = [&](auto change) {
    TPayslipInput in = InputFor(id);
    change(in);
    return in;
  };
  const std::string month_error =
      "Please specify a valid payroll month in YYYY-MM format (e.g. 2026-11).";
  const std::string earnings_error = "Bonus or overtime earnings cannot be negative.";
  const std::string unpaid_error = "Unpaid absence deduction cannot be negative.";
  const std::string other_error = "HELB / SACCO / Union check-off deduction cannot be negative.";
  const std::string gross_error =
      "Gross monthly pay after unpaid absence deduction must be greater than KES 0.00.";
  // Rows that set two bad fields show which check answers first: the month before the earnings,
  // and the earnings before the absence. NaN and infinity are refused like negatives. The last
  // three rows measure the absence against the employee's 20000 basic: equal to it, above it, or
  // leaving less than a cent of pay all give the same refusal.
  const std::vector<Row> rows = {
      {"month 13", with([](TPayslipInput& in) { in.payroll_month = "2026-13"; }), month_error},
      {"month before negatives", with([](TPayslipInput& in) {
         in.payroll_month = "2026/11";
         in.bonus_overtime_kes = -1;
       }),
       month_error},
      {"negative bonus", with([](TPayslipInput& in) { in.bonus_overtime_kes = -0.01; }),
       earnings_error},
      {"negative overtime", with([](TPayslipInput& in) { in.overtime_pay_kes = -5; }),
       earnings_error},
      {"NaN bonus", with([&](TPayslipInput& in) { in.bonus_overtime_kes = nan; }), earnings_error},
      {"earnings before absence", with([](TPayslipInput& in) {
         in.overtime_pay_kes = -1;
         in.unpaid_absent_ded_kes = -1;
       }),
       earnings_error},
      {"negative absence", with([](TPayslipInput& in) { in.unpaid_absent_ded_kes = -1; }),
       unpaid_error},
      {"infinite absence", with([](TPayslipInput& in) {
         in.unpaid_absent_ded_kes = std::numeric_limits<double>::infinity();
       }),
       unpaid_error},
      {"negative check-off", with([](TPayslipInput& in) { in.other_deductions_kes = -1; }),
       other_error},
      {"missing employee", with([](TPayslipInput& in) { in.employee_id = 999; }),
       "Selected employee record was not found."},
      {"absence equal to the pay",
       with([](TPayslipInput& in) { in.unpaid_absent_ded_kes = 20000; }), gross_error},
      {"absence above the pay",
       with([](TPayslipInput& in) { in.unpaid_absent_ded_kes = 20000.01; }), gross_error},
      {"absence leaving less than a cent",
       with([](TPayslipInput& in) { in.unpaid_absent_ded_kes = 19999.995; }), gross_error},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::DbSnapshot before = Snapshot();
    const int64_t changes = TotalChanges();
    TPayslipRecord p;
    // Seeded with a stale number so the test can see that a refusal clears the output record
    // rather than leaving it as it was.
    p.payslip_no = "stale";
    std::string error;
    EXPECT_FALSE(db().GeneratePayslip(r.in, p, error));
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(p.payslip_no, "");
    EXPECT_EQ(Snapshot(), before);
    // Besides the snapshot, the fixture's change count must stay the same, so the refusal is
    // expected to come before any statement writes.
    EXPECT_EQ(TotalChanges(), changes);
  }
}

TEST_F(PayslipTest, SecondPayslipForTheMonthIsRefusedWithTheFirstNumber) {
  const int32_t id = AddEmployee("EMP001", 20000);
  TPayslipRecord first;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id), first, error)) << error;
  ASSERT_EQ(first.payslip_no, "SLP-2026-0001");

  const testing::DbSnapshot before = Snapshot();
  TPayslipRecord second;
  // The month is normalised before the guard, so a date in the month is the same month.
  EXPECT_FALSE(db().GeneratePayslip(InputFor(id, " 2026-11-30 "), second, error));
  EXPECT_EQ(error,
            "DUPLICATE MONTH GUARD: Payslip SLP-2026-0001 has already been generated for this "
            "employee in period 2026-11.");
  // The refusal names the payslip already stored and leaves the database untouched.
  EXPECT_EQ(Snapshot(), before);

  // Another month is a new payslip.
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id, "2026-12"), second, error)) << error;
  // The number is 0002 even though it is the first payslip for 2026-12, so the sequence does not
  // restart for a new month.
  EXPECT_EQ(second.payslip_no, "SLP-2026-0002");
}

TEST_F(PayslipTest, ChannelAndReferenceDefaults) {
  const int32_t bank = AddEmployee("EMP001", 20000);
  // The fifth argument sets the employee's payment channel. The staff number is given as emp-002
  // but comes back as EMP002 in the default reference.
  const int32_t mpesa = AddEmployee("emp-002", 20000, 0, 0, "Safaricom M-Pesa");
  struct Row {
    const char* name;
    int32_t id;
    std::string channel, reference, want_channel, want_reference;
  };
  // A channel or reference that is empty or only whitespace counts as blank. The channel then
  // falls back to the employee's own channel, and the reference becomes PAY-, then the payroll
  // month, then the staff number.
  const std::vector<Row> rows = {
      {"blank: employee's channel and the month reference", bank, "", " ", "Bank EFT",
       "PAY-2026-11-EMP001"},
      {"blank on an M-Pesa employee", mpesa, "\t", "", "Safaricom M-Pesa", "PAY-2026-11-EMP002"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TPayslipInput in = InputFor(r.id);
    in.payment_channel = r.channel;
    in.payment_ref = r.reference;
    TPayslipRecord p;
    std::string error;
    ASSERT_TRUE(db().GeneratePayslip(in, p, error)) << error;
    EXPECT_EQ(p.payment_channel, r.want_channel);
    EXPECT_EQ(p.payment_ref, r.want_reference);
  }

  // Typed texts are trimmed, and the reference is also upper-cased. The half-cent amounts are
  // checked only for agreement between the returned and stored record, whichever way they round.
  TPayslipInput typed = InputFor(bank, "2026-12");
  typed.payment_channel = "  Cash ";
  typed.payment_ref = " eft-nov/26 ";
  typed.notes = "  November run \n";
  typed.bonus_overtime_kes = 1234.565;
  typed.overtime_pay_kes = 10.004;
  typed.unpaid_absent_ded_kes = 99.995;
  typed.other_deductions_kes = 500.125;
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(typed, p, error)) << error;
  EXPECT_EQ(p.payment_channel, "Cash");
  EXPECT_EQ(p.payment_ref, "EFT-NOV/26");
  EXPECT_EQ(p.notes, "November run");
  ExpectSameAsStored(db(), p);
}

TEST_F(PayslipTest, EmptyMonthMeansTheCurrentMonth) {
  const int32_t id = AddEmployee("EMP001", 20000);
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id, ""), p, error)) << error;
  // The fixture's clock stands at 2026-11-15 10:00:00, so an empty month takes 2026-11, and
  // created_at records the same clock.
  EXPECT_EQ(p.payroll_month, "2026-11");
  EXPECT_EQ(p.created_at, "2026-11-15 10:00:00");
}

TEST_F(PayslipTest, StoredPayslipKeepsItsFiguresWhenTheEmployeeChanges) {
  const int32_t id = AddEmployee("EMP001", 40000, 6000, 4000);
  TPayslipRecord p;
  std::string error;
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id), p, error)) << error;
  AddEmployee("EMP001", 90000);  // the same staff number updates the employee

  TPayslipRecord read;
  // GetPayslip trims the number it is given. The row it returns still holds the employee's details
  // and salary as they were when the payslip was generated, not the 90000 now on file.
  ASSERT_TRUE(db().GetPayslip("  " + p.payslip_no + " ", read));
  EXPECT_EQ(read.id, p.id);
  EXPECT_EQ(read.employee_id, id);
  EXPECT_EQ(read.staff_no, "EMP001");
  EXPECT_EQ(read.full_name, "Employee EMP001");
  EXPECT_EQ(read.job_title, "Officer");
  EXPECT_EQ(read.dept_name, "Finance");
  EXPECT_EQ(read.basic_salary_kes, 40000);
  EXPECT_EQ(read.house_allowance_kes, 6000);
  EXPECT_EQ(read.transport_allowance_kes, 4000);
  EXPECT_EQ(read.gross_pay_kes, 50000);
  EXPECT_EQ(read.net_pay_kes, 39029.15);

  // A blank number is refused and clears the output record. A well-formed number that was never
  // issued is refused too.
  EXPECT_FALSE(db().GetPayslip("", read));
  EXPECT_EQ(read.payslip_no, "");
  EXPECT_FALSE(db().GetPayslip("SLP-2026-9999", read));
}

TEST_F(PayslipTest, FailureBetweenTheTwoWritesLeavesNeither) {
  const int32_t id = AddEmployee("EMP001", 50000);
  SetOpenAdvances(id, 5000);
  // Makes inserts into payslips fail through a temporary trigger, which is dropped later. The
  // advance balance survives only if lowering it and inserting the payslip are undone together.
  BreakInsertsInto("payslips");
  const testing::DbSnapshot before = Snapshot();
  TPayslipRecord p;
  std::string error;
  // The failure comes out as a thrown DbError, not as a false return with a message.
  EXPECT_THROW(db().GeneratePayslip(InputFor(id), p, error), DbError);
  EXPECT_EQ(Snapshot(), before);  // the advance balance was not lowered
  EXPECT_EQ(OpenAdvances(id), 5000);

  // Once the fault is gone the same payslip goes through, with the number it would have had.
  ExecOrThrow(db().handle(), "DROP TRIGGER temp.break_insert;");
  ASSERT_TRUE(db().GeneratePayslip(InputFor(id), p, error)) << error;
  // The retry gets 0001, so the failed attempt did not use up a number, and this time the advances
  // are recovered.
  EXPECT_EQ(p.payslip_no, "SLP-2026-0001");
  EXPECT_EQ(OpenAdvances(id), 0);
}

}  // namespace
}  // namespace hrp
