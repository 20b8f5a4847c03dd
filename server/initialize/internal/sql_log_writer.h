#pragma once
// Destination of the data layer's SQL log lines.
#include <chrono>
#include <functional>
#include <string_view>

namespace initialize::internal {

class SqlLogWriter {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit SqlLogWriter(Clock clock = {});

    // Writes one already formatted line. Decided per line from the current configuration: when the primary
    // database type is "mysql" with mysql.log-zap, or "pgsql" with pgsql.log-zap, the line plus a line feed goes to
    // the process logger at info level; otherwise to standard output as "\r\n" + "YYYY/MM/DD HH:MM:SS " + line
    // (with a line feed added when the line lacks one).
    void Printf(std::string_view line) const;

private:
    Clock clock_;
};

}  // namespace initialize::internal
