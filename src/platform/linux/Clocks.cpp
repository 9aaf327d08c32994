#include "platform/linux/Clocks.h"

#include <ctime>

namespace balcora::clocks {

namespace {

double seconds(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

double monotonicSeconds() { return seconds(CLOCK_MONOTONIC); }

Date wallClock() { return Date::fromUnix(seconds(CLOCK_REALTIME)); }

} // namespace balcora::clocks
