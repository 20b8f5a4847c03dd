#pragma once
// The process's named task facility.
#include "utils/timer/timer.h"

namespace timer {

// Built on first use over the process's logs; never destroyed (scheduler threads may still run while the process
// exits).
Timer& TaskTimer();

}  // namespace timer
