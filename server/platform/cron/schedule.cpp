/*
 * Turns cron text into schedule objects and computes their activation times. Parse splits the
 * text; a leading '@' goes to Descriptor, anything else to FromFields, where ParseField and
 * ParseRange turn each field into a 64-bit mask. A SpecSchedule holds only masks and two flags, so
 * nothing refers to the text once Parse returns. Its Next walks local time forward, from month
 * down to second, until the masks match, while "@every" becomes a ConstantDelaySchedule that only
 * adds. Unreadable text ends in a ParseError and yields no schedule.
 */
#include "platform/cron/schedule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <vector>
#include "platform/text/text.h"

namespace cron {
namespace {

// Limits of one field, both inclusive and below 64, so that each value fits a bit of the mask.
struct Bounds {
    int min, max;
    const std::array<std::string_view, 13>* names;  // index = value; empty entries unused
    int name_base;
};

constexpr std::array<std::string_view, 13> kMonthNames = {"",    "jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 13> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

constexpr Bounds kSeconds{0, 59, nullptr, 0};
constexpr Bounds kMinutes{0, 59, nullptr, 0};
constexpr Bounds kHours{0, 23, nullptr, 0};
constexpr Bounds kDom{1, 31, nullptr, 0};
constexpr Bounds kMonths{1, 12, &kMonthNames, 0};
// ParseRange and ParseField recognise this field by its address, so pass this object itself; a
// copy would lose the Sunday handling.
constexpr Bounds kDow{0, 7, &kDayNames, 0};  // 7 is Sunday too; folded onto 0

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Keeps empty pieces and returns at least one, so callers may read element 0 unchecked: "1,,2"
// gives "1", "" and "2". The pieces are views into `s`.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) return out;
        start = pos + 1;
    }
}

// Unlike Split, yields no empty pieces; blank text gives an empty vector. Parse relies on this
// when it calls front() on the first field.
std::vector<std::string_view> Fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

int ParseNumber(std::string_view text, std::string_view expr) {
    if (text.empty()) throw ParseError("empty value in " + Quote(expr));
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw ParseError("failed to parse number from " + Quote(text) + " in " + Quote(expr));
        v = v * 10 + (c - '0');
        // Checked after each digit, so v never passes 10000009 and a long digit string cannot
        // overflow.
        if (v > 1000000) throw ParseError("number out of range: " + Quote(text) + " in " + Quote(expr));
    }
    return static_cast<int>(v);
}

int ParseValue(std::string_view text, const Bounds& b, std::string_view expr) {
    if (b.names != nullptr) {
        std::string lower = text::AsciiLower(text);
        for (std::size_t i = 0; i < b.names->size(); ++i)
            if (!(*b.names)[i].empty() && (*b.names)[i] == lower) return static_cast<int>(i) + b.name_base;
    }
    return ParseNumber(text, expr);
}

// One comma-separated term: "*", "?", "a", "a-b", each with an optional "/step".
std::uint64_t ParseRange(std::string_view expr, const Bounds& b) {
    // The step is cut off first, then the range: "10-50/20" gives "10-50" and "20", then 10 and
    // 50, and sets bits 10, 30 and 50.
    auto range_and_step = Split(expr, '/');
    if (range_and_step.size() > 2) throw ParseError("too many slashes: " + Quote(expr));
    auto low_high = Split(range_and_step[0], '-');
    if (low_high.size() > 2) throw ParseError("too many hyphens: " + Quote(expr));

    int start = 0, end = 0;
    const bool star = low_high[0] == "*" || low_high[0] == "?";
    if (star) {
        if (low_high.size() != 1)
            throw ParseError("a range cannot start with " + Quote(low_high[0]) + ": " + Quote(expr));
        start = b.min;
        end = b.max;
        // "*" in the day-of-week field stands for the seven days once, not for Sunday twice.
        if (&b == &kDow) end = 6;
    } else {
        start = ParseValue(low_high[0], b, expr);
        end = low_high.size() == 2 ? ParseValue(low_high[1], b, expr) : start;
    }

    int step = 1;
    if (range_and_step.size() == 2) {
        step = ParseNumber(range_and_step[1], expr);
        if (step == 0) throw ParseError("step of range should be a positive number: " + Quote(expr));
        // "N/step" means from N to the end of the field.
        if (!star && low_high.size() == 1) end = &b == &kDow ? 6 : b.max;
    }

    if (start < b.min)
        throw ParseError("beginning of range (" + std::to_string(start) + ") below minimum (" + std::to_string(b.min) +
                         "): " + Quote(expr));
    if (end > b.max)
        throw ParseError("end of range (" + std::to_string(end) + ") above maximum (" + std::to_string(b.max) +
                         "): " + Quote(expr));
    // Ranges do not wrap round: "fri-mon" is 5-1 and throws, while "fri-7" passes.
    if (start > end)
        throw ParseError("beginning of range (" + std::to_string(start) + ") beyond end of range (" +
                         std::to_string(end) + "): " + Quote(expr));

    std::uint64_t bits = 0;
    // The checks above keep v within 0 to 59, so the shift stays inside 64 bits. A step larger
    // than the range sets only the start bit.
    for (int v = start; v <= end; v += step) bits |= std::uint64_t{1} << v;
    return bits;
}

std::uint64_t ParseField(std::string_view field, const Bounds& b, bool* star = nullptr) {
    if (star) *star = !field.empty() && (field[0] == '*' || field[0] == '?');
    std::uint64_t bits = 0;
    for (std::string_view term : Split(field, ',')) {
        if (term.empty()) throw ParseError("empty list entry in " + Quote(field));
        bits |= ParseRange(term, b);
    }
    // Bit 7 moves to bit 0 because tm_wday runs from 0 to 6: "5-7" gives 0xE0 and becomes 0x61.
    if (&b == &kDow && (bits & (std::uint64_t{1} << 7))) bits = (bits & ~(std::uint64_t{1} << 7)) | 1;
    return bits;
}

std::unique_ptr<Schedule> FromFields(const std::array<std::string_view, 6>& f) {
    auto s = std::make_unique<SpecSchedule>();
    s->second = ParseField(f[0], kSeconds);
    s->minute = ParseField(f[1], kMinutes);
    s->hour = ParseField(f[2], kHours);
    s->dom = ParseField(f[3], kDom, &s->dom_star);
    s->month = ParseField(f[4], kMonths);
    s->dow = ParseField(f[5], kDow, &s->dow_star);
    return s;
}

// A duration such as "1h30m", "90s", "1.5h", "500ms": decimal numbers each with a unit ns, us, µs, ms, s, m, h.
std::chrono::nanoseconds ParseDuration(std::string_view text) {
    const std::string original(text);
    auto fail = [&]() -> ParseError { return ParseError("invalid duration " + Quote(original)); };
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text == "0") return std::chrono::nanoseconds(0);
    if (text.empty()) throw fail();
    // Sum in nanoseconds: "1h30m" is 3600e9 + 1800e9 = 5.4e12.
    long double total = 0;
    while (!text.empty()) {
        std::size_t i = 0;
        long double value = 0;
        bool digits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i++] - '0');
            digits = true;
        }
        if (i < text.size() && text[i] == '.') {
            ++i;
            long double scale = 1;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                scale /= 10;
                value += (text[i++] - '0') * scale;
                digits = true;
            }
        }
        if (!digits) throw fail();
        text.remove_prefix(i);
        std::size_t u = 0;
        while (u < text.size() && text[u] != '.' && !std::isdigit(static_cast<unsigned char>(text[u]))) ++u;
        // The unit runs to the next digit or dot. Blanks count as part of it, so "1h 30m" fails on
        // the unit "h ".
        const std::string_view unit = text.substr(0, u);
        text.remove_prefix(u);
        long double ns = 0;
        if (unit == "ns")
            ns = 1;
        else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
            ns = 1e3L;
        else if (unit == "ms")
            ns = 1e6L;
        else if (unit == "s")
            ns = 1e9L;
        else if (unit == "m")
            ns = 60e9L;
        else if (unit == "h")
            ns = 3600e9L;
        else if (unit.empty())
            throw ParseError("missing unit in duration " + Quote(original));
        else
            throw ParseError("unknown unit " + Quote(unit) + " in duration " + Quote(original));
        total += value * ns;
        // Just under the int64 maximum of about 9.223e18, so neither the cast nor the negation
        // below can overflow.
        if (total > 9.2e18L) throw ParseError("duration out of range: " + Quote(original));
    }
    auto ns = static_cast<std::int64_t>(total);
    return std::chrono::nanoseconds(negative ? -ns : ns);
}

std::unique_ptr<Schedule> Descriptor(std::string_view spec) {
    constexpr std::string_view kEvery = "@every ";
    if (spec.substr(0, kEvery.size()) == kEvery) {
        std::string_view rest = spec.substr(kEvery.size());
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
        std::chrono::nanoseconds d;
        try {
            d = ParseDuration(rest);
        } catch (const ParseError& e) {
            throw ParseError("failed to parse duration " + Quote(spec) + ": " + e.what());
        }
        // Tested before the clamp below, which would otherwise turn zero or a negative duration
        // into one second.
        if (d <= std::chrono::nanoseconds(0)) throw ParseError("@every needs a positive duration: " + Quote(spec));
        auto s = std::make_unique<ConstantDelaySchedule>();
        // duration_cast drops the fraction: "1500ms" becomes 1 s; "500ms" becomes 0 and is raised
        // to 1 s.
        s->delay = std::max(std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(d));
        return s;
    }
    using A = std::array<std::string_view, 6>;
    if (spec == "@yearly" || spec == "@annually") return FromFields(A{"0", "0", "0", "1", "1", "*"});
    if (spec == "@monthly") return FromFields(A{"0", "0", "0", "1", "*", "*"});
    if (spec == "@weekly") return FromFields(A{"0", "0", "0", "*", "*", "0"});
    if (spec == "@daily" || spec == "@midnight") return FromFields(A{"0", "0", "0", "*", "*", "*"});
    if (spec == "@hourly") return FromFields(A{"0", "0", "*", "*", "*", "*"});
    throw ParseError("unrecognized descriptor: " + Quote(spec));
}

bool Has(std::uint64_t bits, int v) { return (bits >> v) & 1U; }

// With tm_isdst at -1, mktime works out whether summer time applies to the new date instead of
// keeping the old flag. It also rewrites the fields in place, carrying overflow (January 32
// becomes February 1) and recomputing tm_wday, which day_matches reads.
std::time_t Normalize(std::tm& tm) {
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace

std::unique_ptr<Schedule> Parse(std::string_view spec, bool with_seconds) {
    auto fields = Fields(spec);
    if (fields.empty()) throw ParseError("empty spec string");
    if (fields[0].front() == '@') {
        // Trimmed, with inner blanks kept as written for "@every".
        std::size_t b = spec.find('@');
        std::size_t e = spec.find_last_not_of(" \t\r\n\v\f");
        return Descriptor(spec.substr(b, e - b + 1));
    }
    const std::size_t want = with_seconds ? 6 : 5;
    if (fields.size() != want) {
        std::string trimmed;
        for (auto f : fields) trimmed += (trimmed.empty() ? "" : " ") + std::string(f);
        throw ParseError("expected exactly " + std::to_string(want) + " fields, found " +
                         std::to_string(fields.size()) + ": " + Quote(trimmed));
    }
    std::array<std::string_view, 6> six;
    if (with_seconds) {
        for (std::size_t i = 0; i < 6; ++i) six[i] = fields[i];
    } else {
        six[0] = "0";
        for (std::size_t i = 0; i < 5; ++i) six[i + 1] = fields[i];
    }
    return FromFields(six);
}

// Counts from t, not from an earlier planned activation: t = 10.7 s with a delay of 5 s gives 15
// s.
TimePoint ConstantDelaySchedule::Next(TimePoint t) const { return std::chrono::floor<std::chrono::seconds>(t) + delay; }

// A step that spills into a higher field goes back to wrap, since that field may no longer match.
// For "30 2 * * mon-fri" and t = Friday 02:30:00, the search starts at 02:30:01; seconds run on to
// 02:31:00, minutes to 03:00, hours to Saturday 00:00, days to Monday, and then hours and minutes
// advance to 02:30.
TimePoint SpecSchedule::Next(TimePoint t) const {
    // Whole seconds, strictly after t.
    std::time_t s = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t)) + 1;
    std::tm lt{};
    localtime_r(&s, &lt);
    // Ends the search for dates that never come, such as February 30; the limit year itself is
    // still searched.
    const int year_limit = lt.tm_year + 5;
    // Once a field has moved, the lower fields start from their lowest value.
    bool added = false;

    auto day_matches = [&](const std::tm& tm) {
        const bool d = Has(dom, tm.tm_mday), w = Has(dow, tm.tm_wday);
        return (dom_star || dow_star) ? d && w : d || w;
    };
    auto to_midnight = [&] {
        lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
        s = Normalize(lt);
    };

wrap:
    if (lt.tm_year > year_limit) return TimePoint::max();

    while (!Has(month, lt.tm_mon + 1)) {
        if (!added) {
            added = true;
            lt.tm_mday = 1;
            to_midnight();
        }
        lt.tm_mon += 1;
        // Set before mktime normalises: January 31 moved on to "February 31" would land in March
        // and skip February.
        lt.tm_mday = 1;
        to_midnight();
        if (lt.tm_mon == 0) goto wrap;
    }

    while (!day_matches(lt)) {
        if (!added) {
            added = true;
            to_midnight();
        }
        const int month_before = lt.tm_mon;
        lt.tm_mday += 1;
        to_midnight();
        if (lt.tm_mon != month_before) goto wrap;
    }

    while (!Has(hour, lt.tm_hour)) {
        if (!added) {
            added = true;
            // Back to the start of the hour, so that the hour found begins at minute 0. `lt` is
            // stale until localtime_r refreshes it below.
            s -= lt.tm_min * 60 + lt.tm_sec;
        }
        const int day_before = lt.tm_mday;
        // Adds elapsed time instead of raising tm_hour, then reads the local hour back, so a
        // skipped 02:00 takes the walk from 01:00 to 03:00.
        s += 3600;
        localtime_r(&s, &lt);
        if (lt.tm_mday != day_before) goto wrap;
    }

    while (!Has(minute, lt.tm_min)) {
        if (!added) {
            added = true;
            s -= lt.tm_sec;
        }
        const int hour_before = lt.tm_hour;
        s += 60;
        localtime_r(&s, &lt);
        if (lt.tm_hour != hour_before) goto wrap;
    }

    while (!Has(second, lt.tm_sec)) {
        added = true;
        const int minute_before = lt.tm_min;
        s += 1;
        localtime_r(&s, &lt);
        if (lt.tm_min != minute_before) goto wrap;
    }

    return Clock::from_time_t(s);
}

}  // namespace cron
