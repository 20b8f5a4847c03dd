#pragma once
#include <cstdint>
#include <string>

#include "platform/log/logger.h"

namespace config {

enum class LevelEncoder { Lowercase, LowercaseColor, Capital, CapitalColor };

// The logging section (key "zap").
struct Zap {
    std::string level;           // level
    std::string prefix;          // prefix
    std::string format;          // format: "json" or anything else for the console layout
    std::string director;        // director: log directory
    std::string encode_level;    // encode-level
    std::string stacktrace_key;  // stacktrace-key
    std::int64_t max_age = 0;    // max-age: days
    bool show_line = false;      // show-line
    bool log_in_console = false; // log-in-console

    // Lower-cases `level` in place (the stored value becomes lower case) and maps it; unknown names are debug.
    logging::Level TransportLevel();
    // Case-sensitive choice of the level encoder; unknown names behave as LowercaseLevelEncoder.
    LevelEncoder ZapEncodeLevel() const;

    bool operator==(const Zap&) const = default;
};

}  // namespace config
