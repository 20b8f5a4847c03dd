/*
 * Converts between the text a database sends and C++ values. Times go through a broken-down
 * CivilTime: formatting splits an instant with ToCivil and prints the fields, while ParseTime
 * reads fields, checks them, and turns them back into an instant with FromCivil. The helpers in
 * detail report bad input as nullopt. The typed getters of Rows sit on top: each returns nullopt
 * for a NULL cell, and those that parse throw an Error through Unreadable when the text does not
 * fit. The local-time pair also depends on the process's time zone, read through localtime_r.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/record/timefmt.h"
#include "platform/sql/detail_sql.h"
#include "platform/sql/driver.h"
#include "platform/text/text.h"

namespace sql {
namespace detail {

using namespace std::chrono;

// Peels off days, hours, minutes and seconds in turn; what remains is the microseconds. The day is
// floored rather than truncated so that instants before 1970 keep a non-negative time of day: one
// microsecond before the epoch gives 1969-12-31 23:59:59.999999.
CivilTime ToCivil(Time t) {
    auto days = floor<std::chrono::days>(t);
    year_month_day ymd{days};
    auto rest = t - days;
    auto h = duration_cast<hours>(rest);
    rest -= h;
    auto m = duration_cast<minutes>(rest);
    rest -= m;
    auto s = duration_cast<seconds>(rest);
    rest -= s;
    return CivilTime{
        int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(h.count()), int(m.count()),
        int(s.count()),  int(rest.count())};
}

// Inverse of ToCivil for fields in range. Time fields are simply added, so hour 24 lands on the
// next day, and a day past the end of a valid month runs on into the next: 2023-02-31 becomes
// 2023-03-03.
Time FromCivil(const CivilTime& c) {
    sys_days d{year{c.year} / month{unsigned(c.month)} / day{unsigned(c.day)}};
    return Time{d} + hours{c.hour} + minutes{c.minute} + seconds{c.second} + microseconds{c.micros};
}

// Seconds east of UTC that the process's zone observes at instant t, daylight saving included. A
// failed lookup counts as UTC.
static long OffsetAt(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// Shifts the instant by its local offset and splits the result as if it were UTC. The seconds are
// floored so that a fractional time before 1970 looks up the second it lies in, not the one after.
CivilTime ToLocalCivil(Time t) {
    auto secs = floor<seconds>(t);
    std::time_t tt = secs.time_since_epoch().count();
    CivilTime c = ToCivil(t + seconds{OffsetAt(tt)});
    return c;
}

Time FromLocalCivil(const CivilTime& c) {
    // The offset depends on the instant we are looking for: guess with the offset at the wall time read as UTC,
    // then correct once (this settles every zone whose offsets change by less than a day).
    Time wall = FromCivil(c);
    std::time_t w = floor<seconds>(wall).time_since_epoch().count();
    // For New York on the morning clocks go forward, wall time 03:30 is first looked up at 03:30
    // UTC, still before the change, giving -5 h. The second lookup, at 08:30 UTC, gives -4 h, so
    // the result is 07:30 UTC.
    long off1 = OffsetAt(w);
    long off2 = OffsetAt(w - off1);
    return wall - seconds{off2 == off1 ? off1 : off2};
}

// Returns the first word in upper case, skipping leading blanks and opening parentheses: " (select
// 1" gives "SELECT". The result is empty when something other than an ASCII letter comes first,
// such as a comment.
std::string FirstKeyword(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '('))
        ++i;
    std::size_t j = i;
    while (j < sql.size() && ((sql[j] >= 'a' && sql[j] <= 'z') || (sql[j] >= 'A' && sql[j] <= 'Z'))) ++j;
    std::string word(sql.substr(i, j - i));
    for (auto& ch : word)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return word;
}

namespace {

// "YYYY-MM-DD<sep>HH:MM:SS.ffffff" followed by `zone`. Every cell and time parameter passes here, so the digits
// are written by hand; years outside 0..9999 (which neither server stores) take the slow path.
std::string FormatInstant(const CivilTime& c, char sep, std::string_view zone) {
    if (c.year < 0 || c.year > 9999) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.%06d%.*s", c.year, c.month, c.day, sep, c.hour,
                      c.minute, c.second, c.micros, int(zone.size()), zone.data());
        return buf;
    }
    char buf[40];
    record::WriteDateTime(buf, c.year, c.month, c.day, sep, c.hour, c.minute, c.second);
    // The layout has fixed widths: 19 characters of date and time, the point at index 19, six
    // digits at 20 to 25. That is why exactly 26 characters are copied before the zone.
    buf[19] = '.';
    record::WriteDigits(buf + 20, c.micros, 6);
    std::string out;
    out.reserve(26 + zone.size());
    out.append(buf, 26).append(zone);
    return out;
}

}  // namespace

std::string FormatUtc(Time t) { return FormatInstant(ToCivil(t), ' ', "+00"); }

std::string FormatUtc(const CivilTime& c) {
    const year_month_day ymd{year{c.year}, month{unsigned(c.month)}, day{unsigned(c.day)}};
    // Only fields in range may be printed as they stand, since the fast path writes fixed widths.
    // Anything else goes through an instant: 2024-01-31 24:00:00 prints as 2024-02-01 00:00:00.
    if (ymd.ok() && c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 && c.second < 60 &&
        c.micros >= 0 && c.micros < 1000000)
        return FormatInstant(c, ' ', "+00");
    return FormatUtc(FromCivil(c));  // out of range: normalised through the instant it names
}

std::string FormatIso(Time t) { return FormatInstant(ToCivil(t), 'T', "+00:00"); }

namespace {

// Reads exactly n digits at text[pos].
[[gnu::always_inline]] inline bool Digits(std::string_view text, std::size_t& pos, int n, int& out) {
    if (pos + n > text.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        char ch = text[pos + i];
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    pos += n;
    return true;
}

[[gnu::always_inline]] inline bool Expect(std::string_view text, std::size_t& pos, char ch) {
    if (pos >= text.size() || text[pos] != ch) return false;
    ++pos;
    return true;
}

}  // namespace

// Accepts a date alone, or a date and time separated by a space or 'T', with an optional fraction
// and an optional zone. Without a zone the text is read as UTC. The whole text must be consumed;
// trailing characters give nullopt.
std::optional<Time> ParseTime(std::string_view text) {
    CivilTime c;
    std::size_t pos = 0;
    if (!Digits(text, pos, 4, c.year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, c.month) ||
        !Expect(text, pos, '-') || !Digits(text, pos, 2, c.day))
        return std::nullopt;
    long offset = 0;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
        ++pos;
        if (!Digits(text, pos, 2, c.hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, c.minute) ||
            !Expect(text, pos, ':') || !Digits(text, pos, 2, c.second))
            return std::nullopt;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            int n = 0, micros = 0;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                // Digits beyond the sixth are dropped, not rounded, though up to nine are
                // accepted.
                if (n < 6) micros = micros * 10 + (text[pos] - '0');
                ++n;
                ++pos;
            }
            if (n == 0 || n > 9) return std::nullopt;
            // Scales short fractions up to microseconds: ".5" is read as 5 and becomes 500000.
            for (int i = n; i < 6; ++i) micros *= 10;
            c.micros = micros;
        }
        if (pos < text.size()) {
            char sign = text[pos++];
            if (sign == 'Z' || sign == 'z') {
                if (pos != text.size()) return std::nullopt;
            } else if (sign == '+' || sign == '-') {
                int oh = 0, om = 0, os = 0;
                if (!Digits(text, pos, 2, oh)) return std::nullopt;
                if (pos < text.size()) {
                    // Offsets may be "+02", "+0230", "+02:30", or carry seconds as in "+023015"
                    // and "+02:30:15". A colon before the minutes requires one before the seconds
                    // too.
                    bool colon = text[pos] == ':';
                    if (colon) ++pos;
                    if (!Digits(text, pos, 2, om)) return std::nullopt;
                    if (pos < text.size()) {
                        if (colon && !Expect(text, pos, ':')) return std::nullopt;
                        if (!Digits(text, pos, 2, os)) return std::nullopt;
                    }
                }
                if (pos != text.size() || oh > 23 || om > 59 || os > 59) return std::nullopt;
                offset = (oh * 3600L + om * 60L + os) * (sign == '-' ? -1 : 1);
            } else {
                return std::nullopt;
            }
        }
    }
    year_month_day ymd{year{c.year}, month{unsigned(c.month)}, day{unsigned(c.day)}};
    // Digits only guarantees the width, so ranges are checked here. A zero date such as
    // "0000-00-00" is refused, because month and day 0 are not valid.
    if (!ymd.ok() || c.hour > 23 || c.minute > 59 || c.second > 60) return std::nullopt;
    if (c.second == 60) c.second = 59;  // a leap second reading; Time cannot hold it
    // The fields are local to the offset, so it is subtracted: 12:00:00+02 is 10:00 UTC, and
    // 12:00:00-05:30 is 17:30 UTC.
    return FromCivil(c) - seconds{offset};
}

template <class F>
static std::string FormatFloating(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatDouble(double v) { return FormatFloating(v); }
std::string FormatFloat(float v) { return FormatFloating(v); }

// Decodes PostgreSQL's two text forms of bytea, told apart by the "\x" prefix. Malformed input
// gives nullopt, never a partial result.
std::optional<std::string> DecodeBytea(std::string_view text) {
    std::string out;
    if (text.starts_with("\\x")) {
        // The prefix is two characters long, so an odd total means a hex digit without its
        // partner. "\x" alone is an empty value.
        if (text.size() % 2 != 0) return std::nullopt;
        out.reserve((text.size() - 2) / 2);
        for (std::size_t i = 2; i < text.size(); i += 2) {
            int hi = text::HexValue(text[i]), lo = text::HexValue(text[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(char(hi * 16 + lo));
        }
        return out;
    }
    // Escape form (bytea_output = escape): "\\" for a backslash, "\ooo" octal for other bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
                   text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out.push_back(char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------

int Rows::column(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == name) return int(i);
    // MySQL names are case-insensitive; a second pass keeps exact matches first.
    auto lower_eq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (lower_eq(columns_[i], name)) return int(i);
    return -1;
}

namespace {

// Never returns, which lets the getters end with this call. A column index without a name is shown
// as a number, and long cell text is cut to 64 bytes to keep the message short.
[[noreturn]] void Unreadable(const Rows& rows, std::size_t col, const std::string& text, const char* as) {
    std::string name = col < rows.columns_.size() ? rows.columns_[col] : std::to_string(col);
    std::string shown = text.size() > 64 ? text.substr(0, 64) + "..." : text;
    throw Error("column \"" + name + "\": cannot read \"" + shown + "\" as " + as);
}

// An integer, allowing a zero fraction ("12.000", as DECIMAL sums print).
template <class I>
std::optional<I> ParseInteger(std::string_view s) {
    if (auto dot = s.find('.'); dot != std::string_view::npos) {
        // "12.000" is cut to "12", while "12.5" is refused rather than rounded.
        for (std::size_t i = dot + 1; i < s.size(); ++i)
            if (s[i] != '0') return std::nullopt;
        s = s.substr(0, dot);
    }
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    I v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Refuses overflow, trailing characters and text left empty, such as ".0" once its fraction is
    // cut.
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::int64_t> Rows::i64(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    if (auto v = ParseInteger<std::int64_t>(c.text)) return v;
    Unreadable(*this, col, c.text, "a signed 64-bit integer");
}

// A negative cell such as "-1" throws here, as from_chars takes no minus sign for unsigned types.
std::optional<std::uint64_t> Rows::u64(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    if (auto v = ParseInteger<std::uint64_t>(c.text)) return v;
    Unreadable(*this, col, c.text, "an unsigned 64-bit integer");
}

std::optional<double> Rows::f64(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    std::string_view s = c.text;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "NaN" and "Infinity", so the special values FormatFloating writes come
    // back through here.
    if (r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty()) return v;
    // Values beyond double's range or below its smallest subnormal: from_chars refuses, strtod saturates.
    if (r.ec == std::errc::result_out_of_range) return std::strtod(c.text.c_str(), nullptr);
    Unreadable(*this, col, c.text, "a number");
}

std::optional<bool> Rows::boolean(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    // Works on a lower-cased copy, so that the error below still shows the cell as it arrived.
    std::string s = c.text;
    for (auto& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (s == "1" || s == "t" || s == "true") return true;
    if (s == "0" || s == "f" || s == "false") return false;
    // Other integers (a TINYINT holding 2) count as true, as in C.
    if (auto v = ParseInteger<std::int64_t>(s)) return *v != 0;
    Unreadable(*this, col, c.text, "a boolean");
}

std::optional<std::string> Rows::text(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    return c.text;
}

// Hands over the cell's content unchanged; the bytea text forms are not decoded at this point.
std::optional<Bytes> Rows::bytes(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    return Bytes{c.text};
}

// Text that ParseTime refuses throws instead of reading as NULL, and that includes a zero date.
std::optional<Time> Rows::time(std::size_t row, std::size_t col) const {
    const Cell& c = cell(row, col);
    if (c.null) return std::nullopt;
    if (auto t = detail::ParseTime(c.text)) return t;
    Unreadable(*this, col, c.text, "a time");
}

}  // namespace sql
