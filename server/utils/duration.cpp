/*
 * Turns duration texts into signed 64-bit nanosecond counts, or into an error that quotes the
 * text. The standard reader eats the text from the front, one number and unit at a time, and adds
 * up an unsigned magnitude, applying the sign last. The configuration reader tries that first and
 * falls back to a bare nanosecond count or a day count, whose remainder goes through the standard
 * reader again. Limits are tested against 2^63 because the negative range reaches one further than
 * the positive one.
 */
#include "utils/duration.h"

#include <cstdint>
#include <limits>

namespace utils {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;  // magnitude of the most negative duration

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

DurationResult Fail(std::string message) {
    DurationResult r;
    r.error = std::move(message);
    return r;
}

DurationResult Ok(std::int64_t ns) {
    DurationResult r;
    r.value = std::chrono::nanoseconds(ns);
    return r;
}

// Consumes leading digits; false on overflow of the magnitude range.
bool LeadingInt(std::string_view& s, std::uint64_t& x) {
    x = 0;
    std::size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        // 2^63 / 10 is 922337203685477580. A larger x would pass the limit with any further digit;
        // exactly this x followed by a 9 gets through here and is caught by the test after the
        // addition.
        if (x > kSignBit / 10) return false;
        x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (x > kSignBit) return false;
    }
    s.remove_prefix(i);
    return true;
}

// Consumes the digits of a fraction; digits beyond what fits only lose precision.
void LeadingFraction(std::string_view& s, std::uint64_t& x, double& scale) {
    x = 0;
    scale = 1;
    bool overflow = false;
    std::size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        // Digits that no longer fit are still stepped over, or the caller would find a digit where
        // the unit has to start. Neither x nor scale changes any more, so the two stay in
        // proportion.
        if (overflow) continue;
        if (x > (kSignBit - 1) / 10) {
            overflow = true;
            continue;
        }
        std::uint64_t y = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (y > kSignBit) {
            overflow = true;
            continue;
        }
        x = y;
        scale *= 10;
    }
    s.remove_prefix(i);
}

std::uint64_t UnitNanos(std::string_view unit) {
    if (unit == "ns") return 1;
    if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return 1000;  // us, micro sign, Greek mu
    if (unit == "ms") return 1000000;
    if (unit == "s") return 1000000000;
    if (unit == "m") return 60ULL * 1000000000;
    if (unit == "h") return 3600ULL * 1000000000;
    // Zero stands for an unknown unit; the caller must test for it before dividing by the result.
    return 0;
}

std::string_view Trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(kSpace);
    return s.substr(b, e - b + 1);
}

enum class IntParse { Ok, Invalid, Range };

// A plain signed decimal integer, nothing else.
IntParse ParseInt64(std::string_view s, std::int64_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return IntParse::Invalid;
    std::uint64_t mag = 0;
    bool range = false;
    for (char c : s) {
        if (!IsDigit(c)) return IntParse::Invalid;
        // The scan goes on after an overflow so that a stray character further on still makes the
        // text Invalid, not Range.
        if (range) continue;
        if (mag > (kSignBit - static_cast<std::uint64_t>(c - '0')) / 10) {
            range = true;
            continue;
        }
        mag = mag * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (range || mag > (neg ? kSignBit : kSignBit - 1)) return IntParse::Range;
    // Negated while unsigned: the magnitude 2^63 has no positive signed counterpart, yet it is the
    // valid minimum.
    out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    return IntParse::Ok;
}

}  // namespace

DurationResult ParseStandardDuration(std::string_view text) {
    std::string_view s = text;
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // A bare zero needs no unit, with or without a sign. "00" does not match and fails later for
    // want of a unit.
    if (s == "0") return Ok(0);
    if (s.empty()) return Fail("invalid duration " + Quote(text));

    std::uint64_t total = 0;
    while (!s.empty()) {
        if (!(s[0] == '.' || IsDigit(s[0]))) return Fail("invalid duration " + Quote(text));
        std::size_t before = s.size();
        std::uint64_t whole = 0;
        if (!LeadingInt(s, whole)) return Fail("invalid duration " + Quote(text) + ": out of range");
        bool pre = before != s.size();

        std::uint64_t frac = 0;
        double scale = 1;
        bool post = false;
        if (!s.empty() && s[0] == '.') {
            s.remove_prefix(1);
            std::size_t at = s.size();
            LeadingFraction(s, frac, scale);
            post = at != s.size();
        }
        if (!pre && !post) return Fail("invalid duration " + Quote(text));

        // The unit is everything up to the next digit or dot, so "1h 30m" yields the unit "h "
        // with its space and is refused as unknown.
        std::size_t i = 0;
        while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
        if (i == 0) return Fail("missing unit in duration " + Quote(text));
        std::string_view unit_text = s.substr(0, i);
        s.remove_prefix(i);
        std::uint64_t unit = UnitNanos(unit_text);
        if (unit == 0) return Fail("unknown unit " + Quote(unit_text) + " in duration " + Quote(text));

        // Tested by division because the product itself could wrap. For hours the quotient is
        // 2562047, the largest whole number accepted.
        if (whole > kSignBit / unit) return Fail("invalid duration " + Quote(text) + ": out of range");
        whole *= unit;
        if (frac > 0) {
            // For "1.5h" whole is already 3600000000000, frac is 5 and scale is 10, so half an
            // hour is added and the result is 5400000000000.
            whole += static_cast<std::uint64_t>(static_cast<double>(frac) *
                                                (static_cast<double>(unit) / scale));
            if (whole > kSignBit) return Fail("invalid duration " + Quote(text) + ": out of range");
        }
        total += whole;
        if (total > kSignBit) return Fail("invalid duration " + Quote(text) + ": out of range");
    }
    if (neg) return Ok(static_cast<std::int64_t>(0 - total));
    // Only a negative duration may use the full magnitude of 2^63.
    if (total > kSignBit - 1) return Fail("invalid duration " + Quote(text) + ": out of range");
    return Ok(static_cast<std::int64_t>(total));
}

DurationResult ParseDuration(std::string_view raw) {
    std::string_view text = Trim(raw);
    DurationResult standard = ParseStandardDuration(text);
    if (standard) return standard;

    auto d = text.find('d');
    if (d == std::string_view::npos) {
        // "1500" lands here: the standard reader refused it for its missing unit, and it now
        // counts as 1500 ns.
        std::int64_t ns = 0;
        switch (ParseInt64(text, ns)) {
            case IntParse::Ok: return Ok(ns);
            case IntParse::Range: return Fail("invalid duration " + Quote(text) + ": out of range");
            case IntParse::Invalid: break;
        }
        return Fail("invalid duration " + Quote(text));
    }

    // Guessing here would be worse than refusing: "sevendays" read as no days gives tokens born expired.
    std::int64_t days = 0;
    switch (ParseInt64(text.substr(0, d), days)) {
        case IntParse::Ok: break;
        case IntParse::Range: return Fail("invalid duration " + Quote(text) + ": out of range");
        case IntParse::Invalid: return Fail("invalid duration " + Quote(text));
    }

    std::int64_t ns = 0;
    constexpr std::int64_t kDay = std::int64_t{24} * 3600 * 1000000000;
    // 106751 days still fit into the range; 106752 do not.
    if (__builtin_mul_overflow(days, kDay, &ns)) return Fail("invalid duration " + Quote(text) + ": out of range");
    std::string_view rest = text.substr(d + 1);
    if (!rest.empty()) {
        // The rest carries its own sign. "1d12h" adds 12h to 24h and gives 36h, while "2d-12h"
        // also gives 36h.
        DurationResult extra = ParseStandardDuration(rest);
        if (!extra) return Fail("invalid duration " + Quote(text));
        if (__builtin_add_overflow(ns, extra.value.count(), &ns))
            return Fail("invalid duration " + Quote(text) + ": out of range");
    }
    return Ok(ns);
}

}  // namespace utils
