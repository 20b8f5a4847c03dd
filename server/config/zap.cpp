/*
 * Turns the text settings of the logging section into the logger's enumerations, by comparing
 * names in turn and falling back to a default instead of reporting an unknown one.
 */
#include "config/zap.h"

#include <algorithm>
#include <cctype>

namespace config {

logging::Level Zap::TransportLevel() {
    // Rewriting the member also affects operator==: after this call a record that held "WARN"
    // differs from an unconverted copy.
    std::transform(level.begin(), level.end(), level.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (level == "debug") return logging::Level::Debug;
    if (level == "info") return logging::Level::Info;
    if (level == "warn") return logging::Level::Warn;
    if (level == "error") return logging::Level::Error;
    if (level == "dpanic") return logging::Level::DPanic;
    if (level == "panic") return logging::Level::Panic;
    if (level == "fatal") return logging::Level::Fatal;
    return logging::Level::Debug;
}

LevelEncoder Zap::ZapEncodeLevel() const {
    // Compared as written, so "capitallevelencoder" falls through to Lowercase.
    if (encode_level == "LowercaseLevelEncoder") return LevelEncoder::Lowercase;
    if (encode_level == "LowercaseColorLevelEncoder") return LevelEncoder::LowercaseColor;
    if (encode_level == "CapitalLevelEncoder") return LevelEncoder::Capital;
    if (encode_level == "CapitalColorLevelEncoder") return LevelEncoder::CapitalColor;
    return LevelEncoder::Lowercase;
}

}  // namespace config
