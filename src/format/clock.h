// Wall-clock seam for the whole engine.
//
// Every "now" the product stores or prints (created_at stamps, the year inside document numbers,
// the current payroll month) comes from here, so tests can pin the time. Thread-safe: the
// override is swapped atomically and read under a mutex.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace hrp {

// Current Unix time, or the test override when one is installed.
std::time_t Now();

// Local time of Now() broken down.
std::tm LocalNow();

// Local time formatted "yyyy-mm-dd hh:nn:ss", the form of every stored timestamp.
std::string LocalTimestamp();

// Formats an arbitrary Unix time as local "yyyy-mm-dd hh:nn:ss".
std::string FormatLocalTimestamp(std::time_t t);

// Installs a fixed clock for tests; an empty function restores the real clock.
void SetClockForTesting(std::function<std::time_t()> clock);

}  // namespace hrp
