#pragma once
// Builds the process logger from the "zap" section of the current configuration.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/log/logger.h"

namespace core {

// Source of entry times; tests pass a fixed or stepping clock.
using LogClock = std::function<std::chrono::system_clock::time_point()>;

// Creates the log directory when missing, then one output per level from the configured level up to fatal, each
// writing exactly its level to director/YYYY-MM-DD/<level>.log (and first to standard output when log-in-console
// is set). Stores the lower-cased level back into the configuration. Never fails: a level whose writer cannot be
// created is reported on standard output and dropped.
std::shared_ptr<logging::Logger> BuildLogger(LogClock clock = {});

}  // namespace core
