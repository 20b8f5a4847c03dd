/*
 * Builds the logger from a private copy of the zap settings: the directory is made first, the
 * level is then parsed and written back, and one file writer per level is collected and handed
 * with the layout to a LevelLogger.
 */
#include "core/logger.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/internal/daily_file_writer.h"
#include "core/internal/level_logger.h"
#include "core/internal/log_layout.h"
#include "global/global.h"
#include "platform/log/stdout_writer.h"

namespace core {

std::shared_ptr<logging::Logger> BuildLogger(LogClock clock) {
    const auto snapshot = global::Config();
    config::Zap zap = snapshot->zap;

    std::error_code ec;
    if (!std::filesystem::is_directory(zap.director, ec)) {
        logging::StdoutLine("create " + zap.director + " directory");
        ::mkdir(zap.director.c_str(), 0777);  // failure ignored: the file writer creates the path on write
    }

    // TransportLevel lower-cases the level in this copy, so zap.level must be read after it; a
    // configured "WARN" is written back as "warn".
    const logging::Level lowest = zap.TransportLevel();
    const std::string lowered = zap.level;
    if (lowered != snapshot->zap.level) global::UpdateConfig([&](config::Server& s) { s.zap.level = lowered; });

    internal::LogLayout layout;
    layout.json = zap.format == "json";
    layout.prefix = zap.prefix;
    layout.level_encoder = zap.ZapEncodeLevel();
    layout.show_caller = zap.show_line;

    std::vector<internal::LevelOutput> outputs;
    for (int l = static_cast<int>(lowest); l <= static_cast<int>(logging::Level::Fatal); ++l) {
        const auto level = static_cast<logging::Level>(l);
        std::string error;
        auto file = internal::DailyFileWriter::Create(zap.director, std::string(logging::LevelName(level)) + ".log",
                                                      zap.max_age, error);
        // A level without a writer gets no output and the loop goes on, so a logger is returned
        // even when outputs is empty.
        if (!file) {
            logging::Stdout("Get Write Syncer Failed err:" + error);
            continue;
        }
        outputs.push_back({level, zap.log_in_console, std::move(file)});
    }
    return std::make_shared<internal::LevelLogger>(std::move(layout), std::move(outputs), std::move(clock));
}

}  // namespace core
