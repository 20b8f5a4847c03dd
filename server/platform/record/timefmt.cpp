/*
 * Converts between Time and RFC 3339 text with hand-written digit handling. Formatting breaks the
 * instant into local calendar fields, writes them at fixed offsets into a stack buffer and then
 * adds the fraction and the zone. Parsing reads the same fixed offsets, checks separators and
 * ranges, and subtracts the zone offset to get back to UTC. Both directions deal with
 * kZeroTimeText before anything else.
 */
#include "platform/record/timefmt.h"

#include <cstdio>
#include <ctime>

namespace record {

namespace {

// Returns -1 both for a range that runs past the end and for a non-digit, so one sign test covers
// short and malformed text.
int Digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

// Fills from the right, so short values get leading zeros: 7 with width 2 gives "07". No
// terminator is written.
void WriteDigits(char* out, long long value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

void WriteDateTime(char* out, int year, int month, int day, char separator, int hour, int minute, int second) {
    WriteDigits(out, year, 4);
    out[4] = '-';
    WriteDigits(out + 5, month, 2);
    out[7] = '-';
    WriteDigits(out + 8, day, 2);
    out[10] = separator;
    WriteDigits(out + 11, hour, 2);
    out[13] = ':';
    WriteDigits(out + 14, minute, 2);
    out[16] = ':';
    WriteDigits(out + 17, second, 2);
}

// Written by hand, not with snprintf: every record in every answer carries two or three of these.
std::string FormatRfc3339(Time t) {
    using namespace std::chrono;
    if (t.time_since_epoch().count() == 0) return std::string(kZeroTimeText);
    // floor rounds towards the past, which keeps micros within 0 to 999999 before 1970 too: one
    // microsecond before the epoch is second -1 plus 999999.
    const auto secs = floor<seconds>(t);
    const auto micros = (t - secs).count();
    const std::time_t tt = secs.time_since_epoch().count();
    std::tm tm{};
    localtime_r(&tt, &tm);
    const int year = tm.tm_year + 1900;
    char buf[48];
    std::size_t n;
    // WriteDateTime has room for exactly four year digits; other years go through snprintf, whose
    // result can be longer than 19 bytes.
    if (year >= 0 && year <= 9999) {
        WriteDateTime(buf, year, tm.tm_mon + 1, tm.tm_mday, 'T', tm.tm_hour, tm.tm_min, tm.tm_sec);
        n = 19;
    } else {
        n = static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year,
                                                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
    }
    // 123000 is written as ".123000" and trimmed to ".123". A nonzero value has a nonzero digit,
    // so the trim stops before the point.
    if (micros != 0) {
        buf[n] = '.';
        WriteDigits(buf + n + 1, micros, 6);
        n += 7;
        while (buf[n - 1] == '0') --n;
    }
    long off = tm.tm_gmtoff;
    if (off == 0) {
        buf[n++] = 'Z';
    } else {
        buf[n++] = off < 0 ? '-' : '+';
        if (off < 0) off = -off;
        // An offset of 19800 seconds gives 5 hours and 330 % 60 = 30 minutes, hence "+05:30".
        WriteDigits(buf + n, (off / 3600) % 100, 2);
        buf[n + 2] = ':';
        WriteDigits(buf + n + 3, (off / 60) % 60, 2);
        n += 5;
    }
    return std::string(buf, n);
}

std::optional<Time> ParseRfc3339(std::string_view s) {
    using namespace std::chrono;
    if (s == kZeroTimeText) return Time{};
    const int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
    const int hour = Digits(s, 11, 2), minute = Digits(s, 14, 2), second = Digits(s, 17, 2);
    // Once this passes, the text has at least 19 characters, so the separator reads below stay in
    // range.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // Refuses dates the calendar lacks, such as month 13 or 30 February.
    if (!ymd.ok()) return std::nullopt;
    std::size_t pos = 19;
    long long micros = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits past the sixth are counted but dropped, so .1234567 gives 123456.
            if (digits < 6) micros = micros * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 9) return std::nullopt;
        // Scales short fractions up to microseconds: .5 is read as 5 and becomes 500000.
        for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    }
    if (pos >= s.size()) return std::nullopt;
    long offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        const int oh = Digits(s, pos + 1, 2), om = Digits(s, pos + 4, 2);
        if (oh < 0 || om < 0 || pos + 3 >= s.size() || s[pos + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600L + om * 60L) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const auto local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) + microseconds(micros);
    // The fields are local to the stated offset: 10:20:30+08:00 becomes 02:20:30 UTC.
    return Time(duration_cast<microseconds>(local.time_since_epoch()) - seconds(offset));
}

}  // namespace record
