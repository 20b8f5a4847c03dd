#pragma once
// Turns one log entry into one line of text: the JSON layout or the tab-separated console layout.
#include <chrono>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "config/zap.h"
#include "platform/log/logger.h"

namespace core::internal {

struct LogLayout {
    bool json = false;   // JSON layout; otherwise the console layout
    std::string prefix;  // written immediately before the time stamp
    config::LevelEncoder level_encoder = config::LevelEncoder::Lowercase;
    bool show_caller = false;  // add "file:line" of the logging call
};

// prefix + local time as 2006/01/02 - 15:04:05.000.
void AppendTimestamp(std::string& out, std::string_view prefix, std::chrono::system_clock::time_point when);

// The level as the encoder writes it ("warn", "WARN", or either wrapped in an ANSI colour).
std::string_view EncodeLevel(logging::Level level, config::LevelEncoder encoder);

// Appends the whole entry including the final line feed.
void AppendEntry(std::string& out, const LogLayout& layout, logging::Level level,
                 std::chrono::system_clock::time_point when, std::string_view message,
                 std::span<const logging::Field> fields, const std::source_location& caller);

}  // namespace core::internal
