#pragma once
// Cron schedules: when a job runs next.
//
// Forms accepted by Parse:
//   five fields        "minute hour day-of-month month day-of-week"          ("30 2 * * mon-fri")
//   six fields         "second minute hour day-of-month month day-of-week"   (with the seconds option)
//   descriptors        @yearly (@annually), @monthly, @weekly, @daily (@midnight), @hourly
//   fixed intervals    "@every <duration>" ("@every 1h30m"; rounded down to whole seconds, at least one second)
// A field is a comma-separated list of "*", "?" (the same as "*"), a value, a range "a-b", each optionally with a step
// "/n" ("*/15", "10-50/20", "5/10" = 5 to the field's maximum in steps of 10). Months and weekdays may also be written
// by their English three-letter names in any letter case (jan-dec, sun-sat); weekday 7 is Sunday like 0. When both day
// fields are restricted (neither starts with "*" or "?"), a day matches if either field matches, as in the classic
// cron; otherwise both must match.
//
// Times are the process's local time (TZ). Wall-clock times that a daylight-saving change skips are not run; a time
// that occurs twice (clocks going back) may run at both occurrences.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cron {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// A schedule that cannot be read; the text says which part and why.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Schedule {
public:
    virtual ~Schedule() = default;
    // The first activation strictly after `t` (whole seconds), or TimePoint::max() when there is none within the next
    // five years (for example "0 0 30 2 *").
    virtual TimePoint Next(TimePoint t) const = 0;
};

// The field table of a parsed cron expression: bit n set means value n matches.
struct SpecSchedule : Schedule {
    std::uint64_t second = 0, minute = 0, hour = 0, dom = 0, month = 0, dow = 0;
    bool dom_star = false, dow_star = false;  // the field started with "*" or "?"

    TimePoint Next(TimePoint t) const override;
};

// "@every <duration>": activations `delay` apart, counted from whole seconds.
struct ConstantDelaySchedule : Schedule {
    std::chrono::seconds delay{1};

    TimePoint Next(TimePoint t) const override;
};

// Reads a schedule; `with_seconds` asks for six fields instead of five (descriptors are the same either way). Throws
// ParseError.
std::unique_ptr<Schedule> Parse(std::string_view spec, bool with_seconds = false);

}  // namespace cron
