/*
 * Routes an entry to the output registered for its level, through a table the constructor fills
 * and indexes by the level's numeric value. Write formats the line once and gives the same text to
 * the console and the file.
 */
#include "core/internal/level_logger.h"
#include "platform/log/stdout_writer.h"


namespace core::internal {


LevelLogger::LevelLogger(LogLayout layout, std::vector<LevelOutput> outputs, Clock clock)
    : layout_(std::move(layout)), outputs_(std::move(outputs)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    for (auto& output : outputs_) {
        const auto i = static_cast<std::size_t>(output.level);
        // Points into outputs_, whose elements must stay put from here on; of two outputs for one
        // level the later wins.
        if (i < by_level_.size()) by_level_[i] = &output;
    }
}

bool LevelLogger::Enabled(logging::Level level) const {
    const auto i = static_cast<std::size_t>(level);
    return i < by_level_.size() && by_level_[i] != nullptr;
}

void LevelLogger::Write(logging::Level level, std::string_view message, std::span<const logging::Field> fields,
                        const std::source_location& caller) {
    const auto i = static_cast<std::size_t>(level);
    if (i >= by_level_.size() || by_level_[i] == nullptr) return;
    LevelOutput& output = *by_level_[i];
    // Read once, so the printed time and the day folder agree even at midnight.
    const auto when = clock_();
    std::string line;
    line.reserve(128 + message.size());
    AppendEntry(line, layout_, level, when, message, fields, caller);
    if (output.console) logging::Stdout(line);
    if (output.file) output.file->Write(when, line);
}

}  // namespace core::internal
