/*
 * Forwards each call to the holder that owns the configuration, databases, logger or messages, and
 * keeps no copy of their answers. Two calls can therefore return different snapshots or handles if
 * one was swapped between them.
 */
#include "runtime/facilities.h"

#include "platform/i18n/translator.h"
#include "runtime/configuration.h"
#include "runtime/databases.h"
#include "runtime/logs.h"

namespace runtime {

// Work that needs several consistent settings should keep this one pointer instead of calling
// again for each.
std::shared_ptr<const config::Server> Facilities::Config() const { return config_->Current(); }

std::shared_ptr<sql::Database> Facilities::PrimaryDB() const { return databases_->Primary(); }
std::shared_ptr<sql::Database> Facilities::RequirePrimaryDB() const { return databases_->RequirePrimary(); }
std::shared_ptr<sql::Database> Facilities::DbByAlias(const std::string& alias) const {
    return databases_->ByAlias(alias);
}
sql::Database& Facilities::RequireDbByAlias(const std::string& alias) const {
    return databases_->RequireAlias(alias);
}

logging::Logger& Facilities::Log() const { return logs_->Current(); }

std::string Facilities::Translate(std::string_view key) const { return messages_->Translate(key); }
std::string Facilities::TranslateIn(std::string_view language, std::string_view key) const {
    return messages_->TranslateIn(language, key);
}

}  // namespace runtime
