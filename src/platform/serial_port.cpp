/*
 * Decides which paths count as serial devices, lists those present under /dev, and drives one raw,
 * non-blocking port. IsSerialDevicePath gates both ListSerialDevices and SerialPort::Open. A test
 * override shared under TestingMutex replaces the listing and also widens the path rule. Open
 * configures the terminal and flushes it, Write loops non-blocking writes with poll until a
 * deadline, and ReadExisting drains whatever is buffered. Close resets fd_ to -1, which every
 * other method checks first.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace hrp::platform {
namespace {

// A prefix ending in '/' names a directory whose entries must be single file names; the other
// prefixes must be followed by digits only.
constexpr std::string_view kSerialPrefixes[] = {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS",
                                                "/dev/serial/by-id/"};

std::mutex& TestingMutex() {
  static std::mutex mutex;
  return mutex;
}
// nullopt means no override; an engaged but empty vector means a machine with no serial devices,
// and it allows no extra paths.
std::optional<std::vector<std::string>>& TestingDevices() {  // guarded by TestingMutex()
  static std::optional<std::vector<std::string>> devices;
  return devices;
}

// Exact string match only, so an allowed path spelled differently (a trailing slash, a relative
// form) is refused.
bool AllowedForTesting(std::string_view path) {
  std::lock_guard<std::mutex> guard(TestingMutex());
  const auto& devices = TestingDevices();
  return devices && std::find(devices->begin(), devices->end(), path) != devices->end();
}

// Rejects anything that could leave or nest below the by-id directory: an empty name, '.', '..',
// any slash, and control characters including DEL (127).
bool IsPlainComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
  }
  return true;
}

// The kernel makes /dev/ttyS0..N whether or not a UART is fitted; "type" 0 means none.
bool HasUart(const std::string& name) {
  // A missing sysfs file or an unreadable number leaves the stream failed, which counts as no
  // UART.
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int value = 0;
  return type && (type >> value) && value != 0;
}

}  // namespace

bool IsSerialDevicePath(std::string_view path) {
  for (std::string_view prefix : kSerialPrefixes) {
    // The path must be strictly longer than its prefix, so a bare /dev/ttyS is refused. Example:
    // /dev/ttyUSB12 leaves rest "12", all digits, true; /dev/ttyUSB0x leaves "0x", false.
    if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = path.substr(prefix.size());
    // /dev/ttyUSB0, /dev/ttyACM1, /dev/ttyS2: a number; by-id entries: any one file name.
    if (prefix.back() == '/') return IsPlainComponent(rest);
    // The first matching prefix decides, so a path that matches a prefix but fails this check is
    // refused without consulting the test list.
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  // Any other path, such as a pty, passes only when it is in the test override.
  return AllowedForTesting(path);
}

std::vector<std::string> ListSerialDevices() {
  {
    std::lock_guard<std::mutex> guard(TestingMutex());
    // With an override in place /dev is never scanned, and the list comes back exactly as given,
    // unsorted.
    if (TestingDevices()) return *TestingDevices();
  }
  std::vector<std::string> devices;
  std::error_code ec;
  // The error_code form turns an unreadable /dev into an empty list instead of an exception. Only
  // direct children of /dev are visited, so /dev/serial/by-id entries are never listed here.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    std::string name = entry.path().filename().string();
    std::string path = entry.path().string();
    if (!IsSerialDevicePath(path)) continue;
    // Only ttyS names get the sysfs check; USB and ACM nodes are listed whenever they match the
    // rule.
    if (name.rfind("ttyS", 0) == 0 && !HasUart(name)) continue;
    devices.push_back(path);
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

void SetSerialDevicesForTesting(std::optional<std::vector<std::string>> paths) {
  std::lock_guard<std::mutex> guard(TestingMutex());
  // Assigning under the lock means a concurrent IsSerialDevicePath or ListSerialDevices sees
  // either the old list or the new one, never a half-assigned value.
  TestingDevices() = std::move(paths);
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path, std::string* error) {
  // Any previous descriptor is closed first, and fail closes again, so a failed Open always leaves
  // the port closed.
  Close();
  auto fail = [&](const std::string& sentence) {
    if (error) *error = sentence;
    Close();
    return false;
  };
  // The path rule runs before open(), so a path outside it is never opened at all.
  if (!IsSerialDevicePath(path)) {
    return fail("The port " + path + " is not a serial device.");
  }
  // O_NONBLOCK: opening must not wait for a carrier signal; writes and reads poll instead.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return fail("The port " + path + " could not be opened.");
  struct stat info {};
  termios tio{};
  // fstat rejects anything that is not a character device, and tcgetattr fails on a character
  // device that is not a terminal.
  if (fstat(fd_, &info) != 0 || !S_ISCHR(info.st_mode) || tcgetattr(fd_, &tio) != 0) {
    return fail("The port " + path + " is not a serial device.");
  }
  // cfmakeraw turns off line editing, echo and signal characters. The lines after it force 8N1, no
  // RTS/CTS and no XON/XOFF, and CLOCAL ignores the modem control lines.
  cfmakeraw(&tio);
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // VMIN 0 and VTIME 0 make read return at once with whatever is buffered, which lets ReadExisting
  // stop when nothing is left.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    return fail("The port " + path + " could not be set to 115200 baud.");
  }
  // Discards input and output queued before the new settings, so stale modem output is not read as
  // a reply.
  tcflush(fd_, TCIOFLUSH);
  return true;
}

bool SerialPort::Write(std::string_view bytes, int timeout_ms) {
  if (fd_ < 0) return false;
  // The deadline covers the whole buffer, not each chunk. A timeout of 0 or less still lets writes
  // that succeed at once go through, but gives up at the first would-block.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN or EWOULDBLOCK from the non-blocking descriptor and EINTR mean wait and retry, and a
    // zero-byte write is treated the same; any other error ends the write.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd_, POLLOUT, 0};
    // poll's result is ignored: a timeout, an error or readiness all lead back to write(), and the
    // deadline check above ends the loop.
    poll(&pfd, 1, static_cast<int>(left.count()));
  }
  return true;
}

std::string SerialPort::ReadExisting() {
  std::string out;
  if (fd_ < 0) return out;
  char buffer[1024];
  for (;;) {
    // Loops until read returns 0 or fails with EAGAIN, which with VMIN and VTIME at 0 means the
    // buffer is empty; any other error also just returns what was gathered.
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

void SerialPort::Close() {
  // Resetting fd_ even when it is already -1 makes Close safe to repeat, as the destructor and
  // Open rely on.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace hrp::platform
