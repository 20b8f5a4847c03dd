#include "config/db.h"

#include "config/server.h"

namespace config {

// Values go in exactly as configured: the operator owns this text, and the drivers parse it.

std::string Mysql::Dsn() const {
    return username + ":" + password + "@tcp(" + path + ":" + port + ")/" + db_name + "?" + config;
}

std::string Pgsql::Dsn() const { return LinkDsn(db_name); }

std::string Pgsql::LinkDsn(const std::string& db_name_override) const {
    return "host=" + path + " user=" + username + " password=" + password + " dbname=" + db_name_override +
           " port=" + port + " " + config;
}

std::string Oracle::Dsn() const {
    return "oracle://" + username + ":" + password + "@" + path + ":" + port + "/" + db_name + "?" + config;
}

bool PrimarySectionConfigured(const Server& cfg) {
    return !(cfg.system.db_type == "pgsql" ? cfg.pgsql.db_name : cfg.mysql.db_name).empty();
}

bool PrimaryConfigured(const Server& cfg) {
    if (PrimarySectionConfigured(cfg)) return true;
    for (const SpecializedDB& entry : cfg.db_list)
        if (!entry.disable && entry.alias_name == "system" && !entry.db_name.empty() &&
            (entry.type == "mysql" || entry.type == "pgsql" || entry.type == "oracle"))
            return true;
    return false;
}

}  // namespace config
