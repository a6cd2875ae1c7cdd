/*
 * Serves the current time through one function-local mutex that guards both reading the test
 * override and replacing it. The local-time helpers use localtime_r, so they share no static tm.
 */
#include "format/clock.h"

#include <mutex>

namespace hrp {
namespace {

std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}

std::function<std::time_t()>& ClockOverride() {
  static std::function<std::time_t()> f;
  return f;
}

}  // namespace

std::time_t Now() {
  std::lock_guard<std::mutex> lock(ClockMutex());
  // The override runs while the lock is held, so it must not call Now or SetClockForTesting.
  if (ClockOverride()) return ClockOverride()();
  return std::time(nullptr);
}

std::tm LocalNow() {
  std::time_t t = Now();
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string FormatLocalTimestamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // The 19-character stamp plus its terminator fits the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string LocalTimestamp() { return FormatLocalTimestamp(Now()); }

void SetClockForTesting(std::function<std::time_t()> clock) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  ClockOverride() = std::move(clock);
}

}  // namespace hrp
