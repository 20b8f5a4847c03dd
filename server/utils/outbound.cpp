/*
 * Builds the outbound limits from text settings, handing each time limit's default to the parser
 * as the fallback for unusable text.
 */
#include "utils/outbound.h"

#include <algorithm>

#include "config/server.h"
#include "utils/duration.h"

namespace utils {

std::chrono::milliseconds DurationSetting(const std::string& text, std::chrono::milliseconds fallback) {
    const DurationResult d = ParseDuration(text);
    if (!d || d.value <= std::chrono::nanoseconds::zero()) return fallback;
    // The cast truncates, so 300 microseconds would become 0; the floor of 1 ms keeps a positive
    // setting positive.
    return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(d.value));
}

OutboundLimits Outbound(const config::Server& settings) {
    const config::Server* cfg = &settings;
    OutboundLimits out;
    out.connect_timeout = DurationSetting(cfg->outbound.connect_timeout, out.connect_timeout);
    out.timeout = DurationSetting(cfg->outbound.timeout, out.timeout);
    // Copied as written, with no check or fallback.
    out.connect_to = cfg->outbound.connect_to;
    out.ca_file = cfg->outbound.ca_file;
    return out;
}

}  // namespace utils
