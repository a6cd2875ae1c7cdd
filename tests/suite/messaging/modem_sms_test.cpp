// SMS through a GSM modem, against a fake modem on a pseudo-terminal: the AT conversation, the
// recipient list, ERROR and silence, and the rule that only serial devices are opened.
#include <gtest/gtest.h>

#include "fakes/fake_modem.h"
#include "messaging_fixture.h"
#include "platform/serial_port.h"
#include "suite/messaging/bulk_sms.h"

namespace hrp {
namespace {

using testing::FakeModem;

// Tests sending SMS through a GSM modem, using a FakeModem on a pseudo-terminal. Use allows only
// that modem's port through the serial device list, and TearDown resets the list, so each test
// opens only its own fake. Sms calls the send route through the fixture. The tests then check the
// reply, the AT commands and texts the modem received, and the SMS log.
class ModemSmsTest : public MessagingTest {
 protected:
  void TearDown() override {
    platform::SetSerialDevicesForTesting(std::nullopt);
    MessagingTest::TearDown();
  }
  void Use(const FakeModem& modem) {
    platform::SetSerialDevicesForTesting(std::vector<std::string>{modem.port()});
  }
  RouteResult Sms(const Json& body) { return Call(SmsSendRoute, body); }
};

TEST_F(ModemSmsTest, SendsEachNumberInTurnAndSkipsPiecesWithoutDigits) {
  FakeModem modem;
  Use(modem);
  SaveSettings({{"modemPort", modem.port()}});
  // The channel name is trimmed and lower-cased. Recipients are split on commas into four pieces:
  // the blank piece and "Alice" have no digits and are skipped, but all four are counted.
  RouteResult result = Sms({{"channel", " Modem "},
                            {"recipients", "0712345678, 254722000111, ,Alice"},
                            {"message", "Salary's in: KES 1,000"}});
  ASSERT_EQ(result.status, 200) << result.json.dump();
  EXPECT_EQ(result.json.dump(),
            Json({{"ok", true},
                  {"channel", "modem"},
                  {"sentCount", 2},
                  {"totalCount", 4},
                  {"message", "GSM modem on " + modem.port() + " sent 2/4 SMS."}})
                .dump());

  std::vector<testing::ModemText> texts = modem.texts();
  ASSERT_EQ(texts.size(), 2u);
  // A leading 0 is replaced with country code 254 and a plus is added, so 0712345678 becomes
  // +254712345678; 254722000111 only gets the plus.
  EXPECT_EQ(texts[0].number, "+254712345678");
  EXPECT_EQ(texts[1].number, "+254722000111");
  EXPECT_EQ(texts[0].text, "Salary's in: KES 1,000");
  // Text mode (AT+CMGF=1) is set again before every AT+CMGS, once for each number.
  EXPECT_EQ(modem.commands(), (std::vector<std::string>{"AT+CMGF=1", "AT+CMGS=\"+254712345678\"",
                                                        "AT+CMGF=1", "AT+CMGS=\"+254722000111\""}));

  Json entry = LoadSmsLog(manager())[0];
  EXPECT_EQ(entry["channel"], "GSM Modem (" + modem.port() + ")");
  EXPECT_EQ(entry["status"], "Sent");
  EXPECT_EQ(entry["summary"], "2/4 SMS sent through the GSM modem");
  // The log records how many recipient pieces there were (4), not how many texts were sent.
  EXPECT_EQ(entry["recipients"], 4);
}

TEST_F(ModemSmsTest, NineDigitNumbersGetTheCountryCodeAndTheRequestPortWins) {
  FakeModem modem;
  Use(modem);
  SaveSettings({{"modemPort", "/dev/ttyUSB7"}});
  // The request's port, trimmed, wins over the stored /dev/ttyUSB7. The spaces in "7 1234 5678"
  // are dropped, leaving nine digits, and +254 is put in front.
  RouteResult result = Sms({{"channel", "modem"},
                            {"modemPort", " " + modem.port() + " "},
                            {"recipient", "7 1234 5678"},
                            {"message", "Hi"}});
  ASSERT_EQ(result.status, 200) << result.json.dump();
  ASSERT_EQ(modem.texts().size(), 1u);
  EXPECT_EQ(modem.texts()[0].number, "+254712345678");
}

TEST_F(ModemSmsTest, ControlCharactersThatWouldEndTheTextEarlyAreTakenOut) {
  FakeModem modem;
  Use(modem);
  RouteResult result = Sms({{"channel", "modem"},
                            {"modemPort", modem.port()},
                            {"recipient", "0712345678"},
                            {"message",
                             "Pay\x1A"
                             "AT+CMGD=1\x1B done"}});
  ASSERT_EQ(result.status, 200);
  ASSERT_EQ(modem.texts().size(), 1u);
  // Ctrl-Z and Escape are removed, so the AT+CMGD=1 that followed them reaches the modem only as
  // part of the message text.
  EXPECT_EQ(modem.texts()[0].text, "PayAT+CMGD=1 done");
}

TEST_F(ModemSmsTest, AModemAnsweringErrorOrNothingSendsNothingAndLogsNothing) {
  for (FakeModem::Behaviour behaviour :
       {FakeModem::Behaviour::kError, FakeModem::Behaviour::kSilent}) {
    FakeModem modem(behaviour);
    Use(modem);
    RouteResult result = Sms({{"channel", "modem"},
                              {"modemPort", modem.port()},
                              {"recipient", "0712345678"},
                              {"message", "Hi"}});
    // Both an ERROR reply and no reply at all give the same 422 about AT+CMGS.
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json.dump(),
              Json({{"ok", false},
                    {"error", "The GSM modem on " + modem.port() +
                                  " did not respond to AT+CMGS. Check SIM card & signal."}})
                  .dump());
  }
  // Checked after both cases, so neither failed send added a log entry.
  EXPECT_EQ(LoadSmsLog(manager()), Json::array());
}

TEST_F(ModemSmsTest, PortsThatAreNotSerialDevicesAreNeverOpened) {
  std::string file = base_ / "not-a-port";
  testing::WriteFile(file, "keep me");
  for (const std::string& port :
       {file, std::string("/etc/hostname"), std::string("/dev/ttyUSB0/../../etc/passwd"),
        std::string("COM3")}) {
    SCOPED_TRACE(port);
    // No port is allowed through Use here, and each path is refused by the serial device check
    // before anything is opened.
    RouteResult result = Sms({{"channel", "modem"},
                              {"modemPort", port},
                              {"recipient", "0712345678"},
                              {"message", "Hi"}});
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json["error"], "The modem port " + port +
                                        " is not a serial device. Choose a port found by Scan "
                                        "Connected Hardware Now.");
  }
  // The regular file named as a port still holds its first contents.
  EXPECT_EQ(testing::ReadFile(file), "keep me");
}

TEST_F(ModemSmsTest, NoPortOrNoNumberIsRefused) {
  // No port is stored and none is sent, so the route refuses before it looks at the recipient.
  RouteResult no_port = Sms({{"channel", "modem"}, {"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(no_port.status, 422);
  EXPECT_EQ(no_port.json["error"],
            "No GSM modem port is selected. Click Scan Connected Hardware Now.");

  FakeModem modem;
  Use(modem);
  RouteResult no_number = Sms({{"channel", "modem"},
                               {"modemPort", modem.port()},
                               {"recipient", "Alice, ,"},
                               {"message", "Hi"}});
  EXPECT_EQ(no_number.status, 422);
  EXPECT_EQ(no_number.json["error"], "No phone number could be read from the recipient list.");
  // With no readable number the modem is never spoken to: not even AT+CMGF=1 is sent.
  EXPECT_TRUE(modem.commands().empty());
}

TEST(SerialPortPathTest, OnlyDevicePathsOfTheSerialKindPass) {
  struct Row {
    const char* path;
    bool serial;
  } rows[] = {
      {"/dev/ttyUSB0", true},
      {"/dev/ttyACM12", true},
      {"/dev/ttyS3", true},
      {"/dev/serial/by-id/usb-HUAWEI_Mobile-if00-port0", true},
      {"/dev/ttyUSB", false},
      {"/dev/ttyUSB0x", false},
      {"/dev/ttyS0/../../etc/passwd", false},
      {"/dev/serial/by-id/..", false},
      {"/dev/serial/by-id/a/b", false},
      {"/dev/serial/by-id/", false},
      {"/dev/pts/3", false},
      {"/dev/sda", false},
      {"/tmp/ttyUSB0", false},
      {"ttyUSB0", false},
      {"COM1", false},
      {"", false},
  };
  // Accepted paths are ttyUSB, ttyACM or ttyS followed by digits, or a single name under
  // /dev/serial/by-id/. Missing or trailing characters, "..", nested names, an empty name, other
  // /dev entries, other folders, bare names and COM names all fail.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(platform::IsSerialDevicePath(row.path), row.serial);
  }
}

TEST(SerialPortPathTest, ARegularFileIsRefusedEvenWhenAllowedForTesting) {
  testing::TempDir dir;
  std::string file = dir / "fake-tty";
  testing::WriteFile(file, "data");
  platform::SetSerialDevicesForTesting(std::vector<std::string>{file});
  platform::SerialPort port;
  std::string error;
  // Being on the testing device list does not get a regular file opened; Open still refuses it as
  // not a serial device.
  EXPECT_FALSE(port.Open(file, &error));
  EXPECT_EQ(error, "The port " + file + " is not a serial device.");
  // While the testing list is set, listing returns exactly that list.
  EXPECT_EQ(platform::ListSerialDevices(), std::vector<std::string>{file});
  platform::SetSerialDevicesForTesting(std::nullopt);
  // Once the list is reset, the file's path fails the name check as well.
  EXPECT_FALSE(platform::IsSerialDevicePath(file));
  // The file is unchanged, so the refused Open wrote nothing to it.
  EXPECT_EQ(testing::ReadFile(file), "data");
}

}  // namespace
}  // namespace hrp
