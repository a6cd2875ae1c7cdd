// Hardware: the scan (fake lpstat first on PATH, fake modems on pseudo-terminals), printing
// through a fake lp, the test page and the cash-drawer kick.
#include "suite/messaging/hardware.h"

#include <gtest/gtest.h>

#include <regex>

#include "fakes/fake_cups.h"
#include "fakes/fake_modem.h"
#include "messaging_fixture.h"
#include "platform/printers.h"
#include "platform/serial_port.h"

namespace hrp {
namespace {

using testing::FakeModem;

// A default-destination line, an idle queue, a disabled queue followed by an indented reason line,
// a printing queue that has no device line, then the device lines for the first two queues.
constexpr const char* kLpstatReport =
    "system default destination: Office_Laser\n"
    "printer Office_Laser is idle.  enabled since Mon 06 Jan 2025 09:00:00 AM\n"
    "printer Till-80mm disabled since Mon 06 Jan 2025 09:05:00 AM -\n"
    "\treason unknown\n"
    "printer O'Brien_Desk now printing O'Brien_Desk-12.  enabled since Mon 06 Jan 2025\n"
    "device for Office_Laser: ipp://192.168.1.20/ipp/print\n"
    "device for Till-80mm: usb://EPSON/TM-T20II?serial=X5\n";

class HardwareTest : public MessagingTest {
 protected:
  // No test may write AT commands to the machine's own serial ports.
  void SetUp() override {
    MessagingTest::SetUp();
    // An empty list means a scan sees no serial ports at all unless a test supplies its own fake
    // ones.
    platform::SetSerialDevicesForTesting(std::vector<std::string>{});
  }
  void TearDown() override {
    // nullopt clears the override set in SetUp.
    platform::SetSerialDevicesForTesting(std::nullopt);
    MessagingTest::TearDown();
  }
  Json StoredScan() {
    // The stored scan is read while holding the manager's lock.
    std::lock_guard<std::recursive_mutex> guard(manager().lock());
    return Json::parse(manager().hardware_scan());
  }
  std::vector<std::string> PrintJobsLeft() {
    // Print jobs are files named print_* in the updates folder; the tests use this to check each
    // one is removed once lp has run.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(manager().UpdatesFolder()))
      if (entry.path().filename().string().rfind("print_", 0) == 0)
        left.push_back(entry.path().string());
    return left;
  }

  testing::FakeCups cups_;
};

TEST(LpstatParseTest, ReadsQueuesDevicesDefaultAndDisabledState) {
  // The indented reason line does not become a queue, "disabled" marks a queue offline, and a
  // queue with no device line gets an empty URI.
  std::vector<platform::PrinterQueue> queues = platform::ParseLpstat(kLpstatReport);
  ASSERT_EQ(queues.size(), 3u);
  EXPECT_EQ(queues[0].name, "Office_Laser");
  EXPECT_EQ(queues[0].device_uri, "ipp://192.168.1.20/ipp/print");
  EXPECT_TRUE(queues[0].is_default);
  EXPECT_FALSE(queues[0].offline);
  EXPECT_EQ(queues[1].name, "Till-80mm");
  EXPECT_TRUE(queues[1].offline);
  EXPECT_FALSE(queues[1].is_default);
  EXPECT_EQ(queues[2].name, "O'Brien_Desk");
  EXPECT_EQ(queues[2].device_uri, "");
  // A report with no default destination and no printer lines gives no queues.
  EXPECT_TRUE(platform::ParseLpstat("no system default destination\n").empty());
}

TEST_F(HardwareTest, ScanListsPrintersAndProbesEveryModemPort) {
  cups_.SetLpstat(kLpstatReport);
  // One fake modem answers with a model name and IMEI text; the other answers every command with
  // an error.
  FakeModem huawei(FakeModem::Behaviour::kAnswers, "E3372", "IMEI: 8635710312345678");
  FakeModem refusing(FakeModem::Behaviour::kError);
  platform::SetSerialDevicesForTesting(std::vector<std::string>{huawei.port(), refusing.port()});

  RouteResult result = Call(HardwareScanRoute, Json::object());
  ASSERT_EQ(result.status, 200);
  Json scan = result.json;
  EXPECT_TRUE(std::regex_match(scan["scannedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // The timestamp changes on every run, so it is removed before the exact comparison.
  scan.erase("scannedAt");
  // An empty device URI is shown as "USB/Spooler", an offline queue as "Offline", the 16-digit
  // IMEI answer is cut to its first 15 digits, and the modem that errors gets a generic model
  // naming its port and an empty IMEI while still reported as "Ready".
  Json expected = {
      {"ok", true},
      {"printers", Json::array({Json{{"name", "Office_Laser"},
                                     {"port", "ipp://192.168.1.20/ipp/print"},
                                     {"isDefault", true},
                                     {"status", "Ready"}},
                                Json{{"name", "Till-80mm"},
                                     {"port", "usb://EPSON/TM-T20II?serial=X5"},
                                     {"isDefault", false},
                                     {"status", "Offline"}},
                                Json{{"name", "O'Brien_Desk"},
                                     {"port", "USB/Spooler"},
                                     {"isDefault", false},
                                     {"status", "Ready"}}})},
      {"modems", Json::array({Json{{"model", "E3372"},
                                   {"port", huawei.port()},
                                   {"imei", "863571031234567"},
                                   {"status", "Ready"}},
                              Json{{"model", "Serial / USB GSM Modem (" + refusing.port() + ")"},
                                   {"port", refusing.port()},
                                   {"imei", ""},
                                   {"status", "Ready"}}})},
  };
  EXPECT_EQ(scan.dump(), expected.dump());
  // Each modem is sent exactly two commands, the model query and then the serial query.
  EXPECT_EQ(huawei.commands(), (std::vector<std::string>{"AT+GMM", "AT+CGSN"}));
  // lpstat runs with the C locale so that its English report wording is what the parser sees.
  EXPECT_EQ(cups_.lpstat_args(), (std::vector<std::string>{"-d", "-p", "-v"}));
  EXPECT_EQ(cups_.lpstat_locale(), "C");

  // The reply is both stored as the latest scan and included in the info document.
  EXPECT_EQ(StoredScan(), result.json);
  EXPECT_EQ(manager().BuildInfoDocument()["hardware"], result.json);
}

TEST_F(HardwareTest, AFailedScanGivesEmptyListsAndReplacesTheStoredScan) {
  cups_.SetLpstat(kLpstatReport);
  Call(HardwareScanRoute, Json::object());
  ASSERT_EQ(StoredScan()["printers"].size(), 3u);

  // lpstat now exits with status 1 and prints only an error.
  cups_.SetLpstat("lpstat: Unable to connect to server\n", 1);
  RouteResult failed = Call(HardwareScanRoute, Json::object());
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.json["ok"], true);
  EXPECT_EQ(failed.json["printers"], Json::array());
  EXPECT_EQ(failed.json["modems"], Json::array());
  // A failed scan still answers 200 with ok true and overwrites the earlier three-printer scan
  // with empty lists.
  EXPECT_EQ(StoredScan(), failed.json);
}

TEST_F(HardwareTest, PrintingWithoutAPrinterNameUsesTheDefaultDestination) {
  // With no printer named and no saved default, lp is given only the job file, with no -d.
  RouteResult result = Call(HardwarePrintRoute, Json{{"title", " Till check "}});
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.json.dump(),
            R"({"ok":true,"message":"Sent print job cleanly to System Default Printer."})");
  std::vector<std::string> args = cups_.lp_args();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_TRUE(std::regex_match(args[0], std::regex(".*/updates/print_[0-9]+\\.txt"))) << args[0];
  EXPECT_TRUE(PrintJobsLeft().empty());

  // The test page: thirteen lines ended by CR LF, then the job's own CR LF.
  std::string job = cups_.lp_job();
  ASSERT_GE(job.size(), 4u);
  EXPECT_EQ(job.substr(job.size() - 4), "\r\n\r\n");
  std::vector<std::string> lines;
  // The job's own final CR LF is dropped, then the page is split on each CR LF.
  std::string page = job.substr(0, job.size() - 2);
  for (size_t at = 0; at < page.size();) {
    size_t end = page.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(page.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 13u);
  std::string equals(40, '=');
  EXPECT_EQ(lines[0], equals);
  EXPECT_EQ(lines[1], "  HR & PAYROLL MANAGEMENT SYSTEM");
  // The title is trimmed before it goes on the page.
  EXPECT_EQ(lines[2], "  Till check");
  EXPECT_EQ(lines[3], equals);
  EXPECT_EQ(lines[4], "Workstation : " + manager().machine_id());
  EXPECT_TRUE(
      std::regex_match(lines[5], std::regex(R"(Timestamp   : \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(lines[6], "Printer     : System Default");
  EXPECT_EQ(lines[7], std::string(40, '-'));
  EXPECT_EQ(lines[8], "Hardware printer communication verified!");
  EXPECT_EQ(lines[9], "Powered by Quelvo Code Solutions");
  EXPECT_EQ(lines[10], "https://quelvo.com");
  EXPECT_EQ(lines[11], equals);
  // The thirteenth line is empty, so the page itself ends with a blank line.
  EXPECT_EQ(lines[12], "");
}

TEST_F(HardwareTest, TheDefaultTitleNamesTheApplication) {
  Call(HardwarePrintRoute, Json::object());
  // Without a title the page uses the application name followed by a UTF-8 dash.
  EXPECT_NE(cups_.lp_job().find(
                "\r\n  HR & Payroll Management System \xE2\x80\x94 Hardware Printer Test\r\n"),
            std::string::npos);
}

TEST_F(HardwareTest, APrinterNameWithAnApostropheIsPassedUnchangedAsOneArgument) {
  // Both the printer name and the content are trimmed; the name reaches lp as a single argument,
  // apostrophe and inner space intact, and the content gets one CR LF.
  RouteResult result = Call(HardwarePrintRoute, Json{{"printerName", " O'Brien Desk "},
                                                     {"content", "  Payslip SLP-1  "}});
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.json["message"], "Sent print job cleanly to O'Brien Desk.");
  std::vector<std::string> args = cups_.lp_args();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], "O'Brien Desk");
  EXPECT_EQ(cups_.lp_job(), "Payslip SLP-1\r\n");
}

TEST_F(HardwareTest, TheSavedDefaultPrinterIsUsedWhenTheRequestNamesNone) {
  // The saved default printer fills in only when the request names none; a name in the request
  // wins.
  SaveSettings({{"defaultPrinter", "Till-80mm"}});
  Call(HardwarePrintRoute, Json{{"content", "x"}});
  EXPECT_EQ(cups_.lp_args()[1], "Till-80mm");
  Call(HardwarePrintRoute, Json{{"content", "x"}, {"printerName", "Office_Laser"}});
  EXPECT_EQ(cups_.lp_args()[1], "Office_Laser");
}

TEST_F(HardwareTest, ASpoolerFailureReplies422WithWhatLpSaid) {
  // lp's output is shown with its trailing newline removed, and empty output is replaced by "No
  // active printer queue".
  struct Row {
    const char* output;
    const char* shown;
  } rows[] = {
      {"lp: The printer or class does not exist.\n", "lp: The printer or class does not exist."},
      {"", "No active printer queue"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    cups_.SetLp(row.output, 1);
    RouteResult result = Call(HardwarePrintRoute, Json{{"printerName", "Ghost"}});
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json.dump(),
              Json({{"ok", false},
                    {"error", "Printer spooler could not dispatch job (" + std::string(row.shown) +
                                  "). Check that a printer is connected and online."}})
                  .dump());
    // The job file is removed on failure as well.
    EXPECT_TRUE(PrintJobsLeft().empty());
  }
}

TEST_F(HardwareTest, TheCashDrawerKickGoesOutRawAsItsExactBytes) {
  // The drawer kick is sent with -o raw, and the job is exactly these bytes with no CR LF added.
  RouteResult result = Call(CashDrawerRoute, Json{{"printerName", "Till-80mm"}});
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.json["message"], "Sent print job cleanly to Till-80mm.");
  std::vector<std::string> args = cups_.lp_args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], "Till-80mm");
  EXPECT_EQ(args[2], "-o");
  EXPECT_EQ(args[3], "raw");
  // The explicit length of 6 keeps the embedded NUL bytes in the expected string.
  EXPECT_EQ(cups_.lp_job(), std::string("\x1B\x70\x00\x19\xFA\x00", 6));
  EXPECT_TRUE(PrintJobsLeft().empty());
}

}  // namespace
}  // namespace hrp
