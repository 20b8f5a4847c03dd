#pragma once
// The first-run set-up request: which database server to use and the database to create there.
#include <string>

#include "config/db.h"
#include "platform/record/schema.h"

namespace model::system::request {

struct InitDB {
    std::string DBType;  // "pgsql" picks PostgreSQL; anything else MySQL
    std::string Host;
    std::string Port;
    std::string UserName;
    std::string Password;
    std::string DBName;
    std::string Language;  // "en", "zh" or "ar"; empty keeps the setting

    static void Describe(record::Schema<InitDB>& s);

    // The MySQL server's address without a database (empty host and port become 127.0.0.1 and 3306 in this
    // request first).
    std::string MysqlEmptyDsn();
    // The PostgreSQL server's address naming the maintenance database "postgres" (empty host and port become
    // 127.0.0.1 and 5432 in this request first). Values are quoted: they come from the request and must not add
    // connection keywords.
    std::string PgsqlEmptyDsn();
    // The new database's address on the server PgsqlEmptyDsn reached (call that first), values quoted likewise.
    std::string PgsqlDbDsn() const;
    // The configuration sections the set-up writes: built from the request as it arrived (an empty host or port
    // stays empty).
    config::Mysql ToMysqlConfig() const;
    config::Pgsql ToPgsqlConfig() const;
};

}  // namespace model::system::request
