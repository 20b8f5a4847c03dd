#pragma once
// Duration texts of the configuration ("72h", "1h30m", "7d", "1d12h", "1500").
#include <chrono>
#include <string>
#include <string_view>

namespace utils {

// The outcome of a parse: `value` when `error` is empty, otherwise `error` says what was wrong.
struct DurationResult {
    std::chrono::nanoseconds value{0};
    std::string error;

    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

// Standard durations only: an optional sign, then one or more decimal numbers (fraction allowed), each followed
// by a unit ns, us, µs, ms, s, m or h; "0" alone is allowed. Overflow of the 64-bit nanosecond range is an error.
DurationResult ParseStandardDuration(std::string_view text);

// The configuration's durations. Surrounding white space is ignored. A standard duration is taken as is; text
// without "d" must otherwise be a plain signed integer of nanoseconds. Text with a "d" is a whole number of days
// before the first "d" plus an optional standard duration after it, so "7d" is 168h and "1d12h" is 36h; anything
// else ("sevendays", "2d5x", "d") is an error.
DurationResult ParseDuration(std::string_view text);

}  // namespace utils
