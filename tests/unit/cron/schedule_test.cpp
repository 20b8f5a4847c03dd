/*
 * Checks the cron parser and the schedules it returns: the next activation after a given instant,
 * the time zone used, and the text of parse errors. Times are written as local wall-clock text and
 * converted both ways by two helpers, so a test sets the zone first through a guard that restores
 * it afterwards. Most cases sit in two tables, one of activations and one of refused specs.
 * Separate tests cover fractions of a second, a change of zone and a chain of activations.
 */
#include "platform/cron/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Local wall-clock text "YYYY-MM-DD HH:MM:SS" <-> instants, in the zone the test set.
cron::TimePoint Local(const std::string& text) {
    std::tm tm{};
    // A text that does not fit the format throws, so a typing error in a table does not pass as
    // some other time.
    if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) throw std::runtime_error("bad time " + text);
    // Lets mktime work out from the zone whether daylight-saving time applies; a zero would claim
    // that it does not.
    tm.tm_isdst = -1;
    return cron::Clock::from_time_t(std::mktime(&tm));
}

// The inverse of Local(), with two additions that make wrong results visible: "never" for the
// maximum time point, which stands for no activation, and the left-over clock ticks when the
// instant is not on a whole second.
std::string Show(cron::TimePoint t) {
    if (t == cron::TimePoint::max()) return "never";
    std::time_t s = cron::Clock::to_time_t(t);
    std::tm tm{};
    // Converts in the zone set at the time of the call, so Show() must run under the same guard as
    // Local().
    localtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out = buf;
    auto frac = t - std::chrono::floor<std::chrono::seconds>(t);
    if (frac != cron::Clock::duration::zero()) out += " +" + std::to_string(frac.count());
    return out;
}

// Sets TZ for one scope. The variable belongs to the whole process, so without the restore a test
// would change the zone for those after it.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        // Copies the old value before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; localtime_r need not do so by itself.
        tzset();
    }
    ~ZoneGuard() {
        // An unset TZ and an empty one mean different zones, so a variable that was not there is
        // removed again rather than set to nothing.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// Both times are local text in the zone the test sets. `with_seconds` chooses six fields, with
// seconds first, over five.
struct NextCase {
    const char* spec;
    bool with_seconds;
    const char* from;
    const char* want;  // "never" when there is no activation
};

// Asia/Shanghai has had no daylight-saving time since 1991: every wall-clock time exists exactly once.
const NextCase kNext[] = {
    // five fields
    {"* * * * *", false, "2024-05-01 10:20:30", "2024-05-01 10:21:00"},
    {"0 * * * *", false, "2024-05-01 10:00:00", "2024-05-01 11:00:00"},  // strictly after
    {"30 2 * * *", false, "2024-05-01 10:20:30", "2024-05-02 02:30:00"},
    {"5,10-20/5 8 * * *", false, "2024-05-01 08:12:00", "2024-05-01 08:15:00"},
    {"5/20 * * * *", false, "2024-05-01 10:26:00", "2024-05-01 10:45:00"},
    {"0 0 1 * *", false, "2024-12-15 00:00:00", "2025-01-01 00:00:00"},
    {"59 23 31 12 *", false, "2024-12-31 23:59:00", "2025-12-31 23:59:00"},
    {"0 0 31 * *", false, "2024-04-01 00:00:00", "2024-05-31 00:00:00"},  // April has no 31st
    {"0 0 29 2 *", false, "2025-01-01 00:00:00", "2028-02-29 00:00:00"},  // next leap day
    {"0 0 30 2 *", false, "2024-01-01 00:00:00", "never"},
    // months and weekdays by name, weekday 7 as Sunday, "?" as "*"
    {"0 9 * jan-MAR mon-fri", false, "2024-03-29 10:00:00", "2025-01-01 09:00:00"},
    {"0 0 * * 7", false, "2024-05-01 00:00:00", "2024-05-05 00:00:00"},
    {"0 0 * * 5-7", false, "2024-05-06 00:00:00", "2024-05-10 00:00:00"},
    {"0 12 ? * WED", false, "2024-05-01 12:00:00", "2024-05-08 12:00:00"},
    // both day fields restricted: either matches (the 13th or a Friday)
    {"0 0 13 * 5", false, "2024-10-07 00:00:00", "2024-10-11 00:00:00"},
    {"0 0 13 * 5", false, "2024-10-12 00:00:00", "2024-10-13 00:00:00"},
    // one day field starts with "*": both must match (a Monday on the 1st, 11th, 21st or 31st)
    {"0 0 */10 * 1", false, "2024-05-01 00:00:00", "2024-07-01 00:00:00"},
    {"0 0 * * mon", false, "2024-05-01 00:00:00", "2024-05-06 00:00:00"},
    // six fields, seconds first
    {"*/15 * * * * *", true, "2024-05-01 10:20:31", "2024-05-01 10:20:45"},
    {"30 59 23 * * *", true, "2024-05-31 23:59:30", "2024-06-01 23:59:30"},
    {"0 0 0 29 2 *", true, "2024-03-01 00:00:00", "2028-02-29 00:00:00"},
    // descriptors (the same with or without seconds)
    {"@yearly", false, "2024-05-01 10:00:00", "2025-01-01 00:00:00"},
    {"@annually", true, "2024-05-01 10:00:00", "2025-01-01 00:00:00"},
    {"@monthly", false, "2024-01-31 12:00:00", "2024-02-01 00:00:00"},
    {"@weekly", false, "2024-05-01 10:00:00", "2024-05-05 00:00:00"},
    {"@daily", false, "2024-12-31 23:59:59", "2025-01-01 00:00:00"},
    {"@midnight", true, "2024-02-28 01:00:00", "2024-02-29 00:00:00"},
    {"@hourly", false, "2024-05-01 10:20:30", "2024-05-01 11:00:00"},
    {"  @hourly  ", false, "2024-05-01 23:20:30", "2024-05-02 00:00:00"},
    // fixed intervals count from whole seconds; below one second is one second
    {"@every 1h30m", false, "2024-05-01 10:20:30", "2024-05-01 11:50:30"},
    {"@every 90s", true, "2024-05-01 10:20:30", "2024-05-01 10:22:00"},
    {"@every 1.5s", false, "2024-05-01 10:20:30", "2024-05-01 10:20:31"},
    {"@every 500ms", false, "2024-05-01 10:20:30", "2024-05-01 10:20:31"},
};

// Two rows traced: "5/20" in the minute field starts at 5 and steps to the end of the hour, giving
// 5, 25 and 45, so 10:26 leads to 10:45. "@every 1.5s" loses its half second and moves 10:20:30 to
// 10:20:31.
TEST(CronSchedule, NextActivationInLocalTime) {
    ZoneGuard zone("Asia/Shanghai");
    for (const auto& c : kNext) {
        SCOPED_TRACE(std::string(c.spec) + (c.with_seconds ? " (seconds)" : "") + " from " + c.from);
        // The spec is parsed anew for each row, under the guard.
        auto s = cron::Parse(c.spec, c.with_seconds);
        EXPECT_EQ(Show(s->Next(Local(c.from))), c.want);
    }
}

TEST(CronSchedule, FractionsOfTheStartingSecondAreDropped) {
    ZoneGuard zone("Asia/Shanghai");
    // Starts at 10:20:30.999. The fraction is dropped before the interval is added, so "@every
    // 10s" gives 10:20:40 exactly; a fraction that was kept would show up in the text from Show().
    const auto from = Local("2024-05-01 10:20:30") + std::chrono::milliseconds(999);
    EXPECT_EQ(Show(cron::Parse("* * * * * *", true)->Next(from)), "2024-05-01 10:20:31");
    EXPECT_EQ(Show(cron::Parse("@every 10s")->Next(from)), "2024-05-01 10:20:40");
}

// 10:00 UTC is 18:00 in Shanghai, so the next midnight is 6 hours away there (21600 s) and 14
// hours away in UTC (50400 s).
TEST(CronSchedule, FollowsTheProcessZone) {
    // The same instant and schedule give the next local midnight of each zone.
    const auto from = cron::Clock::from_time_t(1714557600);  // 2024-05-01 10:00:00 UTC
    cron::TimePoint shanghai, utc;
    {
        // Parse and Next both run inside the guard, so the test does not depend on which of them
        // reads the zone.
        ZoneGuard zone("Asia/Shanghai");
        shanghai = cron::Parse("@daily")->Next(from);
    }
    {
        ZoneGuard zone("UTC");
        utc = cron::Parse("@daily")->Next(from);
    }
    // Compared as seconds since the epoch, because both guards are gone by now and local text
    // would depend on the machine's zone.
    EXPECT_EQ(cron::Clock::to_time_t(shanghai),
              1714579200);                               // 2024-05-02 00:00 +08:00
    EXPECT_EQ(cron::Clock::to_time_t(utc), 1714608000);  // 2024-05-02 00:00 Z
}

TEST(CronSchedule, SuccessiveActivations) {
    ZoneGuard zone("Asia/Shanghai");
    // Both day fields are restricted, so either may match. 13 September 2024 is itself a Friday
    // and appears once; 13 October is a Sunday and matches by its date alone.
    auto s = cron::Parse("0 0 13 * fri");
    std::vector<std::string> got;
    cron::TimePoint t = Local("2024-09-01 00:00:00");
    // Each result is the next starting point. This moves forward only because Next() returns a
    // time strictly after the one it is given.
    for (int i = 0; i < 7; ++i) got.push_back(Show(t = s->Next(t)));
    EXPECT_EQ(got, (std::vector<std::string>{"2024-09-06 00:00:00", "2024-09-13 00:00:00", "2024-09-20 00:00:00",
                                             "2024-09-27 00:00:00", "2024-10-04 00:00:00", "2024-10-11 00:00:00",
                                             "2024-10-13 00:00:00"}));
}

struct ErrorCase {
    const char* spec;
    bool with_seconds;
    const char* message;  // a part of the error text
};

// The range rows use values just outside a field's limits. Weekdays reach 7, since 7 is also
// Sunday, so 8 is the first one refused. Names count only in their own field: "jan" fails as a
// weekday. "-1" is read as a range with nothing before the hyphen, hence "empty value" and not a
// complaint about a negative number.
const ErrorCase kErrors[] = {
    {"", false, "empty spec string"},
    {"   ", true, "empty spec string"},
    {"* * * *", false, "expected exactly 5 fields, found 4"},
    {"0 * * * * *", false, "expected exactly 5 fields, found 6"},
    {"* * * * *", true, "expected exactly 6 fields, found 5"},
    {"60 * * * *", false, "end of range (60) above maximum (59)"},
    {"* 24 * * *", false, "end of range (24) above maximum (23)"},
    {"* * 0 * *", false, "beginning of range (0) below minimum (1)"},
    {"* * 32 * *", false, "end of range (32) above maximum (31)"},
    {"* * * 13 *", false, "end of range (13) above maximum (12)"},
    {"* * * * 8", false, "end of range (8) above maximum (7)"},
    {"60 * * * * *", true, "end of range (60) above maximum (59)"},
    {"5-1 * * * *", false, "beginning of range (5) beyond end of range (1)"},
    {"*/0 * * * *", false, "step of range should be a positive number"},
    {"1-2-3 * * * *", false, "too many hyphens"},
    {"*/2/3 * * * *", false, "too many slashes"},
    {"a * * * *", false, "failed to parse number from \"a\""},
    {"* * * foo *", false, "failed to parse number from \"foo\""},
    {"* * * * jan", false, "failed to parse number from \"jan\""},
    {"-1 * * * *", false, "empty value"},
    {"1,,2 * * * *", false, "empty list entry"},
    {"@fortnightly", false, "unrecognized descriptor: \"@fortnightly\""},
    {"@every", false, "unrecognized descriptor"},
    {"@every 5x", false, "failed to parse duration \"@every 5x\""},
    {"@every 5", false, "missing unit"},
    {"@every -5s", false, "positive duration"},
    {"@every 0s", false, "positive duration"},
};

TEST(CronSchedule, ParseErrors) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE(std::string("\"") + c.spec + "\"" + (c.with_seconds ? " (seconds)" : ""));
        try {
            cron::Parse(c.spec, c.with_seconds);
            // Reached only when nothing was thrown. The failure is recorded and the loop goes on,
            // so one run reports each bad row.
            ADD_FAILURE() << "parsed";
        } catch (const cron::ParseError& e) {
            // Looks for a part of the text, so the wording around it may change without breaking
            // the row.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
