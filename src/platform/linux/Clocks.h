#pragma once

#include "base/Date.h"

// The kernel's clocks, as the tracker reads them.
namespace balcora::clocks {

// Seconds of CLOCK_MONOTONIC: never decreasing, standing still while the machine sleeps.
double monotonicSeconds();

// The wall clock.
Date wallClock();

} // namespace balcora::clocks
