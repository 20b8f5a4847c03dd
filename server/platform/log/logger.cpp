/*
 * Turns a log level into fixed lower-case text; a value outside the enumeration passes the switch
 * and comes back as "debug".
 */
#include "platform/log/logger.h"

namespace logging {

const char* LevelName(Level level) {
    switch (level) {
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warn: return "warn";
        case Level::Error: return "error";
        case Level::DPanic: return "dpanic";
        case Level::Panic: return "panic";
        case Level::Fatal: return "fatal";
    }
    return "debug";
}

}  // namespace logging
