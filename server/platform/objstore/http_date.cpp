/*
 * Formats a time point as a GMT header date from fixed English name tables, because strftime's
 * names would follow the locale.
 */
#include "platform/objstore/http_date.h"

#include <cstdio>
#include <ctime>

namespace objstore {

std::string HttpDate(std::chrono::system_clock::time_point time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // tm_wday counts from Sunday and tm_mon from January, both starting at 0 like the tables;
    // tm_year counts from 1900, so 126 prints as 2026.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace objstore
