// The bank / M-Pesa payout spreadsheet: layout, filters, totals, and fields that must never shift
// the columns a bank reads.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "receipt/receipt_formatter.h"
#include "receipt_fixtures.h"

namespace hrp {
namespace {

using testing::ReceiptStore;

// Checks the payout spreadsheet built from the payslip store: its exact header and line layout,
// month and channel filtering, the row count and net total it reports back, and quoting that keeps
// every line at twelve columns. Each test fills a fresh ReceiptStore, calls BuildPayoutCsv or
// SavePayoutCsv, splits the text with Lines and parses each line with Fields, which reads quoted
// fields the way an upload parser would. kHeader is the expected first line, CR LF included.
const std::string kHeader =
    "PayslipNo,PayrollMonth,StaffNo,EmployeeName,Phone,BankOrMpesaAccount,DisbursementChannel,"
    "PaymentRef,GrossPayKES,StatutoryDedKES,AdvanceRecoveredKES,NetPayKES\r\n";

// Result of one build; rows and total start at -1, so an out-parameter the formatter never writes
// fails the equality checks.
struct Csv {
  std::string text;
  int32_t rows = -1;
  double total = -1;
};

// Returns the text together with the row count and net total BuildPayoutCsv reported through its
// out-parameters.
Csv Build(ReceiptStore& store, const std::string& month, const std::string& channel) {
  Csv csv;
  csv.text = TReceiptFormatter::BuildPayoutCsv(store.db(), month, channel, csv.rows, csv.total);
  return csv;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on CR LF only; a lone line feed, as inside a quoted field, stays within its line.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  // Text after the last CR LF is left out of the result and fails this check, so an export missing
  // its final line break is caught.
  EXPECT_EQ(start, text.size()) << "every line, the last included, ends with CR LF";
  return lines;
}

// A strict RFC 4180 reader for one line: what a bank's upload parser sees.
std::vector<std::string> Fields(const std::string& line) {
  // Starts with one empty field, so an empty line reads as one empty field and a trailing comma
  // adds another.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote is one literal quote and any other quote closes quoting;
      // commas and line breaks are kept as text.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(PayoutCsvTest, NoPayslipsGiveTheHeaderAlone) {
  ReceiptStore store;
  // An empty month with channel ALL selects everything, which here is nothing.
  Csv csv = Build(store, "", "ALL");
  EXPECT_EQ(csv.text, kHeader);
  EXPECT_EQ(csv.rows, 0);
  EXPECT_EQ(csv.total, 0.0);
}

TEST(PayoutCsvTest, DataLineLayout) {
  ReceiptStore store;
  int32_t id = store.AddEmployee("EMP001", "Mary \"Wa\" Njeri", "Ops", "", "", "", "+254712345678",
                                 "Equity \"Main\" 0011");
  TPayslipRecord p = testing::GoldenPayslip();
  p.employee_id = id;
  p.payment_channel = "M-Pesa \"B2C\"";
  // Fractional and seven-digit amounts check two-decimal printing without thousands separators:
  // 1234567.5 becomes 1234567.50 and 12.5 becomes 12.50.
  p.advance_recovered_kes = 12.5;
  p.gross_pay_kes = 1234567.5;
  p.net_pay_kes = 1000000;
  store.AddPayslip(p);

  // An empty channel keeps every channel, so only the month decides.
  Csv csv = Build(store, "2025-01", "");
  std::vector<std::string> lines = Lines(csv.text);
  // A header plus one data line; in it the name, account and channel are wrapped in quotes with
  // each inner double quote turned into an apostrophe, while the phone stays bare.
  ASSERT_EQ(lines.size(), 2u);
  // Statutory = SHA 1375 + NSSF 3000 + AHL 750 + PAYE 5845.85; no grouping anywhere.
  EXPECT_EQ(lines[1],
            "SLP-2025-0001,2025-01,EMP001,\"Mary 'Wa' Njeri\",+254712345678,\"Equity 'Main' "
            "0011\",\"M-Pesa 'B2C'\",PAY-2025-01-EMP001,1234567.50,10970.85,12.50,1000000.00");
  EXPECT_EQ(csv.rows, 1);
  // The reported total is the net pay of the exported rows, not their gross.
  EXPECT_EQ(csv.total, 1000000.0);
}

TEST(PayoutCsvTest, MonthFilterAndOrder) {
  ReceiptStore store;
  // Employees and payslips are inserted out of staff-number and payslip-number order, so the
  // expected sequences check the export's sort, not insertion order; the later month comes first.
  int32_t b = store.AddEmployee("EMP002", "Bravo");
  int32_t a = store.AddEmployee("EMP001", "Alpha");
  store.AddPayslipFor(b, "2025-01", "SLP-2025-0002");
  store.AddPayslipFor(a, "2024-12", "SLP-2024-0001");
  store.AddPayslipFor(a, "2025-01", "SLP-2025-0003");
  struct Case {
    const char* month;
    std::vector<std::string> order;
  };
  // ALL in any case or padding, an empty month and a month number that cannot exist all select
  // every payslip; a day date with a leading space selects its month; a month with no payslips
  // gives the header alone.
  const std::vector<Case> cases = {
      {"ALL", {"SLP-2025-0003", "SLP-2025-0002", "SLP-2024-0001"}},
      {" all ", {"SLP-2025-0003", "SLP-2025-0002", "SLP-2024-0001"}},
      {"2025-13", {"SLP-2025-0003", "SLP-2025-0002", "SLP-2024-0001"}},
      {"", {"SLP-2025-0003", "SLP-2025-0002", "SLP-2024-0001"}},
      {"2025-01", {"SLP-2025-0003", "SLP-2025-0002"}},
      {" 2024-12-31", {"SLP-2024-0001"}},
      {"2023-01", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    Csv csv = Build(store, c.month, "all");
    std::vector<std::string> lines = Lines(csv.text);
    std::vector<std::string> numbers;
    // Field 0 of each data line is PayslipNo; index 0 of lines is the header and is skipped.
    for (size_t i = 1; i < lines.size(); ++i) numbers.push_back(Fields(lines[i])[0]);
    EXPECT_EQ(numbers, c.order);
    EXPECT_EQ(csv.rows, static_cast<int32_t>(c.order.size()));
  }
}

TEST(PayoutCsvTest, ChannelIgnoresCaseAndApostrophes) {
  ReceiptStore store;
  int32_t id = store.AddEmployee("EMP001", "Alpha");
  store.AddPayslipFor(id, "2025-01", "SLP-2025-0001", "MPESA");
  store.AddPayslipFor(id, "2025-02", "SLP-2025-0002", "Mpesa");
  store.AddPayslipFor(id, "2025-03", "SLP-2025-0003", "Bank EFT");
  store.AddPayslipFor(id, "2025-04", "SLP-2025-0004", "OBANK");
  struct Case {
    const char* channel;
    int32_t rows;
  };
  // Matching is whole after trimming, case folding and dropping apostrophes: o'bank finds OBANK
  // but not Bank EFT, and bank eft finds only Bank EFT.
  for (const Case& c : std::vector<Case>{{"mpesa", 2},
                                         {" MPesa ", 2},
                                         {"o'bank", 1},
                                         {"bank eft", 1},
                                         {"ALL", 4},
                                         {"", 4},
                                         {"cash", 0}}) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Build(store, "", c.channel).rows, c.rows);
  }
}

TEST(PayoutCsvTest, TotalIsRoundedToCentsAfterEveryLine) {
  ReceiptStore store;
  int32_t id = store.AddEmployee("EMP001", "Alpha");
  store.AddPayslipFor(id, "2025-01", "SLP-2025-0001", "Bank EFT", 0.1);
  store.AddPayslipFor(id, "2025-02", "SLP-2025-0002", "Bank EFT", 0.2);
  Csv csv = Build(store, "", "");
  EXPECT_EQ(csv.total, 0.3);  // 0.1 + 0.2 is 0.30000000000000004 unrounded
  EXPECT_EQ(csv.rows, 2);
}

TEST(PayoutCsvTest, BareFieldsWithCommaQuoteOrBreakAreQuotedSoColumnsNeverShift) {
  ReceiptStore store;
  // The phone holds commas that would split into extra columns unless quoted.
  int32_t id = store.AddEmployee("EMP001", "Alpha", "Ops", "", "", "", "+254 712,345,678");
  TPayslipRecord p = testing::GoldenPayslip();
  p.employee_id = id;
  // The reference holds a comma, double quotes and a bare line feed.
  p.payment_ref = "REF,7 \"B\"\nX";
  store.AddPayslip(p);
  std::string text = Build(store, "", "").text;
  EXPECT_TRUE(text.find(",\"+254 712,345,678\",") != std::string::npos) << text;
  // Quotes inside the quoted field are doubled and the line feed stays raw between the quotes.
  EXPECT_TRUE(text.find(",\"REF,7 \"\"B\"\"\nX\",") != std::string::npos) << text;

  // Takes the single data line by dropping the header and the final CR LF.
  std::string row = text.substr(kHeader.size(), text.size() - kHeader.size() - 2);
  std::vector<std::string> fields = Fields(row);
  // Twelve fields, the header's count, show no column shifted; indices 4, 7 and 11 are Phone,
  // PaymentRef and NetPayKES.
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[4], "+254 712,345,678");
  EXPECT_EQ(fields[7], "REF,7 \"B\"\nX");
  EXPECT_EQ(fields[11], "39029.15");
}

TEST(PayoutCsvTest, PhoneStartingWithPlusIsLeftForTheBank) {
  // Formula guards would prefix such fields and break M-Pesa B2C uploads; they stay untouched.
  ReceiptStore store;
  int32_t id = store.AddEmployee("EMP001", "=Alpha", "Ops", "", "", "", "+254712345678");
  store.AddPayslipFor(id, "2025-01", "SLP-2025-0001");
  std::vector<std::string> fields = Fields(Lines(Build(store, "", "").text)[1]);
  // A leading equals sign on the name is left as it is too.
  EXPECT_EQ(fields[3], "=Alpha");
  EXPECT_EQ(fields[4], "+254712345678");
}

TEST(SavePayoutCsvTest, WritesTheSpreadsheetIntoANewFolder) {
  ReceiptStore store;
  int32_t id = store.AddEmployee("EMP001", "Alpha");
  store.AddPayslipFor(id, "2025-01", "SLP-2025-0001");
  // A stale file is written at the target first, so the test shows the save replaces its contents.
  const std::string path = store.dir() / "exports/deep/6_bank_mpesa_b2c_payroll.csv";
  testing::WriteFile(path, "stale");
  int32_t rows = -1;
  double total = -1;
  // Success returns true and fills rows and total as the build does; 39029.15 is the default net
  // pay of AddPayslipFor.
  ASSERT_TRUE(TReceiptFormatter::SavePayoutCsv(store.db(), "", "ALL", path, rows, total));
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(total, 39029.15);
  int32_t again_rows = 0;
  double again_total = 0;
  // The saved file must equal a fresh build byte for byte, CR LF breaks included.
  EXPECT_EQ(testing::ReadFile(path),
            TReceiptFormatter::BuildPayoutCsv(store.db(), "", "ALL", again_rows, again_total));
}

TEST(SavePayoutCsvTest, UnwritablePathRaises) {
  ReceiptStore store;
  // A regular file stands where the target's folder would have to be, so no file can be created
  // under it.
  const std::string blocker = store.dir() / "file";
  testing::WriteFile(blocker, "x");
  int32_t rows = 0;
  double total = 0;
  // The failure surfaces as std::runtime_error, not as a false return.
  EXPECT_THROW(
      TReceiptFormatter::SavePayoutCsv(store.db(), "", "", blocker + "/p.csv", rows, total),
      std::runtime_error);
}

}  // namespace
}  // namespace hrp
