#pragma once
// Text forms of record times, as JSON and form binding read and write them.
#include <optional>
#include <string>
#include <string_view>

#include "platform/record/value.h"

namespace record {

// The zero Time (the epoch itself) stands for "no time set": it is written as "0001-01-01T00:00:00Z" so that
// clients see the customary zero instant, and that text reads back as the zero Time.
inline constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";

// RFC 3339 in the process's local zone, fraction digits only as needed ("2024-05-01T10:20:30.123+08:00";
// "Z" when the local offset is zero).
std::string FormatRfc3339(Time t);

// Writes "YYYY-MM-DD?hh:mm:ss" (19 bytes, `separator` between date and time) at `out`, without printf. The caller
// checks the ranges: a year of 0 to 9999, the other fields within their two digits.
void WriteDateTime(char* out, int year, int month, int day, char separator, int hour, int minute, int second);

// `width` decimal digits of `value` (0 <= value < 10^width) at `out`.
void WriteDigits(char* out, long long value, int width);

// Parses RFC 3339 ("T" or "t" separator, "Z" or a numeric offset, up to 9 fraction digits, truncated to
// microseconds). nullopt when the text is not RFC 3339.
std::optional<Time> ParseRfc3339(std::string_view text);

}  // namespace record
