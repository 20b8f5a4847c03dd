#include "config/db.h"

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

}  // namespace config
