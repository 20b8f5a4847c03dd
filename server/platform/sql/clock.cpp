/*
 * Reads the system clock, rounded down to whole milliseconds.
 */
#include "platform/sql/clock.h"

namespace sql {

Time Now() {
    using namespace std::chrono;
    return time_point_cast<microseconds>(floor<milliseconds>(system_clock::now()));
}

}  // namespace sql
