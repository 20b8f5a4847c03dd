#pragma once
// What the running process offers every service and handler: the configuration, the console's databases, the
// logger and the message catalogue. Each is handed over when the service is built (by the start-up assembly, or
// by a test with its own), never looked up through process-wide state. The holders it refers to outlive it.
#include <memory>
#include <string>
#include <string_view>

namespace config {
struct Server;
}
namespace logging {
class Logger;
}
namespace sql {
class Database;
}
namespace translate {
class Translator;
}

namespace runtime {

class Configuration;
class Databases;
class Logs;

class Facilities {
public:
    Facilities(const Configuration& config, const Databases& databases, const Logs& logs,
               translate::Translator& messages)
        : config_(&config), databases_(&databases), logs_(&logs), messages_(&messages) {}

    // The current configuration snapshot; never null.
    std::shared_ptr<const config::Server> Config() const;

    std::shared_ptr<sql::Database> PrimaryDB() const;  // may be null
    // Throws DbNoInit when there is no primary handle (the request then ends through the router's recovery).
    std::shared_ptr<sql::Database> RequirePrimaryDB() const;
    // A `db-list` handle by alias: null when unknown / throws DbNoInit when unknown.
    std::shared_ptr<sql::Database> DbByAlias(const std::string& alias) const;
    sql::Database& RequireDbByAlias(const std::string& alias) const;

    logging::Logger& Log() const;

    // The text of a message key in the current language (the key itself when unknown).
    std::string Translate(std::string_view key) const;
    std::string TranslateIn(std::string_view language, std::string_view key) const;

    // The holders themselves, for the few that read them whole (the configuration routes, the language step).
    const runtime::Configuration& ConfigHolder() const { return *config_; }
    const runtime::Databases& DatabaseHolder() const { return *databases_; }
    translate::Translator& Messages() const { return *messages_; }

private:
    const runtime::Configuration* config_;
    const runtime::Databases* databases_;
    const Logs* logs_;
    translate::Translator* messages_;
};

}  // namespace runtime
