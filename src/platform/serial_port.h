// Serial ports for GSM modems: the device-path rule, the list of serial devices present, and a
// port opened raw at 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
//
// Only paths of the serial kind are ever opened — /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* and
// /dev/serial/by-id/* — and only when they turn out to be terminal devices, so a port name taken
// from a request or a settings file can never make the engine open or write an ordinary file.
//
// A SerialPort is owned by one thread at a time; the free functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hrp::platform {

// True for a path of the serial kind (see above): the prefix followed by one non-empty path
// component without control characters, or one of the paths allowed for testing.
bool IsSerialDevicePath(std::string_view path);

// The serial devices present, sorted: every /dev/ttyUSB* and /dev/ttyACM*, and the /dev/ttyS*
// ports that have a UART behind them (the kernel creates those nodes whether or not one exists).
std::vector<std::string> ListSerialDevices();

// Tests run against a pty: replaces the device list with `paths` (which may be empty, for a
// machine without serial devices) and lets exactly those paths be opened as well; std::nullopt
// restores the real devices.
void SetSerialDevicesForTesting(std::optional<std::vector<std::string>> paths);

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device raw at 115200 8N1 and discards whatever was waiting in it. False (with a
  // sentence in `error`) for a path outside the rule, a device that cannot be opened, or one that
  // is not a terminal.
  bool Open(const std::string& path, std::string* error = nullptr);
  bool is_open() const { return fd_ >= 0; }

  // Writes every byte, waiting at most `timeout_ms` for the device to take them.
  bool Write(std::string_view bytes, int timeout_ms);

  // Everything that has arrived and not been read yet; never waits.
  std::string ReadExisting();

  void Close();

 private:
  int fd_ = -1;
};

}  // namespace hrp::platform
