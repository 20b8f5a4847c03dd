#include "initialize/settings_check.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "utils/duration.h"

namespace initialize {

namespace {

class Checker {
public:
    explicit Checker(std::vector<std::string>& errors) : errors_(errors) {}

    // A duration of the configuration's form (days allowed); `positive`: zero and below are refused too.
    void Duration(const std::string& key, const std::string& text, bool positive = false) {
        const utils::DurationResult d = utils::ParseDuration(text);
        if (!d) return Add(key, d.error);
        if (positive && d.value.count() <= 0) Add(key, "\"" + text + "\" must be longer than zero");
    }
    // A standard duration (no days), as the clean-up job reads it.
    void StandardDuration(const std::string& key, const std::string& text) {
        if (const utils::DurationResult d = utils::ParseStandardDuration(text); !d) Add(key, d.error);
    }
    void Range(const std::string& key, std::int64_t value, std::int64_t low, std::int64_t high, const char* what) {
        if (value < low || value > high)
            Add(key, std::to_string(value) + " is not " + what + " (" + std::to_string(low) + " to " +
                         std::to_string(high) + ")");
    }
    void Pool(const std::string& section, const config::GeneralDB& db) {
        // The pool takes these as int.
        Range(section + ".max-idle-conns", db.max_idle_conns, 0, INT_MAX, "a connection count");
        Range(section + ".max-open-conns", db.max_open_conns, 0, INT_MAX, "a connection count");
    }

private:
    void Add(const std::string& key, const std::string& why) { errors_.push_back(key + ": " + why); }

    std::vector<std::string>& errors_;
};

// A path the console can be served under: "/name" segments of unreserved URL characters, at least one, no "." or
// ".." segment (the root itself would take the API's own paths).
bool ConsolePath(const std::string& path) {
    std::size_t at = 0;
    int segments = 0;
    while (at < path.size()) {
        if (path[at] != '/') return false;
        const std::size_t end = std::min(path.find('/', at + 1), path.size());
        const std::string segment = path.substr(at + 1, end - at - 1);
        if (segment.empty()) return at + 1 == path.size() && segments > 0;  // only a final '/' may be empty
        if (segment == "." || segment == "..") return false;
        for (char ch : segment)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_' && ch != '.' && ch != '~')
                return false;
        ++segments;
        at = end;
    }
    return segments > 0;
}

}  // namespace

std::vector<std::string> CheckSettings(const config::Server& cfg) {
    std::vector<std::string> errors;
    Checker c(errors);

    // A lifetime that is not positive makes every token expired at birth.
    c.Duration("jwt.expires-time", cfg.jwt.expires_time, true);
    c.Duration("jwt.buffer-time", cfg.jwt.buffer_time);
    // Port 0 would listen on a port the kernel picks, which no client knows.
    c.Range("system.addr", cfg.system.addr, 1, 65535, "a TCP port");
    c.Range("system.chromedriver-port", cfg.system.chromedriver_port, 0, 65535, "a TCP port");
    c.Range("email.port", cfg.email.port, 0, 65535, "a TCP port");
    c.Range("redis.db", cfg.redis.db, 0, INT_MAX, "a database number");
    c.Range("zap.max-age", cfg.zap.max_age, 0, 106751, "a number of days");
    // The captcha's sizes are not checked here: the captcha route refuses (and logs) sizes it cannot draw, and
    // the file may be mended while the server runs.
    c.Pool("mysql", cfg.mysql);
    c.Pool("pgsql", cfg.pgsql);
    c.Pool("oracle", cfg.oracle);
    for (std::size_t i = 0; i < cfg.db_list.size(); ++i) c.Pool("db-list[" + std::to_string(i) + "]", cfg.db_list[i]);
    for (std::size_t i = 0; i < cfg.timer.detail.size(); ++i)
        c.StandardDuration("timer.detail[" + std::to_string(i) + "].interval", cfg.timer.detail[i].interval);
    c.Duration("http.body-timeout", cfg.http.body_timeout);
    c.Duration("outbound.connect-timeout", cfg.outbound.connect_timeout);
    c.Duration("outbound.timeout", cfg.outbound.timeout);
    if (!cfg.system.console_path.empty() && !ConsolePath(cfg.system.console_path))
        errors.push_back("system.console-path: \"" + cfg.system.console_path +
                         "\" is not a path like /admin/ (empty turns the console off)");
    return errors;
}

}  // namespace initialize
