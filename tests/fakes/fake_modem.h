// A GSM modem for tests, on a pseudo-terminal: the code under test opens port() as it would open
// /dev/ttyUSB0 (after platform::SetSerialDevicesForTesting lets it), and the fake answers the AT
// commands the suite uses — AT+CMGF=1, AT+CMGS="number" then text and Ctrl-Z, AT+GMM, AT+CGSN —
// and records every text message it was given.
//
// Behaviours: kAnswers (a working modem), kError (ERROR to every command) and kSilent (never
// answers). The fake keeps its own handle on the terminal so the port stays usable between the
// conversations the code under test opens and closes.
//
// Thread-safe: one thread serves the terminal while the test reads the record.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hrp::testing {

struct ModemText {
  std::string number;
  std::string text;
};

class FakeModem {
 public:
  enum class Behaviour { kAnswers, kError, kSilent };

  explicit FakeModem(Behaviour behaviour = Behaviour::kAnswers, std::string model = "E173",
                     std::string imei = "356789012345678")
      : behaviour_(behaviour), model_(std::move(model)), imei_(std::move(imei)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal for the fake modem");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
      throw std::runtime_error("no pseudo-terminal name");
    port_ = name;
    slave_ = open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open " + port_);
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakeModem() {
    stop_ = true;
    thread_.join();
    close(slave_);
    close(master_);
  }
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  // The terminal's path, e.g. "/dev/pts/3".
  const std::string& port() const { return port_; }

  std::vector<ModemText> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  // Every command line received, in order (text bodies excluded).
  std::vector<std::string> commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  void Serve() {
    std::string pending;
    while (!stop_) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) continue;
      char buffer[512];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.append(buffer, static_cast<size_t>(n));
      Process(pending);
    }
  }

  void Answer(const std::string& text) {
    if (behaviour_ == Behaviour::kSilent) return;
    if (write(master_, text.data(), text.size()) < 0) return;
  }

  void Process(std::string& pending) {
    for (;;) {
      if (in_text_) {
        size_t end = pending.find('\x1A');
        if (end == std::string::npos) return;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          texts_.push_back({number_, pending.substr(0, end)});
        }
        pending.erase(0, end + 1);
        in_text_ = false;
        Answer("\r\n+CMGS: 17\r\n\r\nOK\r\n");
        continue;
      }
      size_t end = pending.find_first_of("\r\n");
      if (end == std::string::npos) return;
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.empty()) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(line);
      }
      Command(line);
    }
  }

  void Command(const std::string& line) {
    if (behaviour_ == Behaviour::kError) return Answer("\r\nERROR\r\n");
    if (line == "AT+CMGF=1") return Answer("\r\nOK\r\n");
    if (line.rfind("AT+CMGS=\"", 0) == 0 && line.size() > 10 && line.back() == '"') {
      number_ = line.substr(9, line.size() - 10);
      in_text_ = true;
      return Answer("\r\n> ");
    }
    if (line == "AT+GMM") return Answer("\r\n" + model_ + "\r\n\r\nOK\r\n");
    if (line == "AT+CGSN") return Answer("\r\n" + imei_ + "\r\n\r\nOK\r\n");
    Answer("\r\nERROR\r\n");
  }

  const Behaviour behaviour_;
  const std::string model_;
  const std::string imei_;
  int master_ = -1;
  int slave_ = -1;
  std::string port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Used by the serving thread only.
  bool in_text_ = false;
  std::string number_;

  mutable std::mutex mutex_;
  std::vector<ModemText> texts_;       // guarded by mutex_
  std::vector<std::string> commands_;  // guarded by mutex_
};

}  // namespace hrp::testing
