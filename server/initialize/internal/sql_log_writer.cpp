/*
 * Sends each SQL log line to one of two places, chosen afresh per call from the current
 * configuration, so a changed log-zap setting needs no new writer. The only state is the clock,
 * used for the standard-output form.
 */
#include "initialize/internal/sql_log_writer.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "global/global.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"

namespace initialize::internal {

SqlLogWriter::SqlLogWriter(Clock clock) : clock_(std::move(clock)) {
    // Calling an empty std::function throws, so a missing clock falls back to system time.
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

void SqlLogWriter::Printf(std::string_view line) const {
    const auto cfg = global::Config();
    // The primary database type decides, also for lines from db-list connections.
    const bool to_log = (cfg->system.db_type == "mysql" && cfg->mysql.log_zap) ||
                        (cfg->system.db_type == "pgsql" && cfg->pgsql.log_zap);
    if (to_log) {
        std::string message(line);
        message.push_back('\n');
        global::Log().Info(message);
        return;
    }
    const std::time_t t = std::chrono::system_clock::to_time_t(clock_());
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    std::string out;
    // Room for the two leading bytes, the 20-character stamp and a possible final line feed: a
    // 10-byte line reserves 33.
    out.reserve(2 + n + line.size() + 1);
    out.append("\r\n");
    out.append(stamp, n);
    out.append(line);
    if (line.empty() || line.back() != '\n') out.push_back('\n');
    // One append per line so concurrent connections never interleave within a line.
    logging::Stdout(out);
}

}  // namespace initialize::internal
