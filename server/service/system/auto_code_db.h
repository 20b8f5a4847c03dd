#pragma once
// The databases, tables and columns the code generator's form can be filled from, per database kind. The handler
// is chosen by the business database alias: empty means the primary (PostgreSQL when system.db-type is "pgsql",
// else MySQL); an alias decides by its db-list entry's type (pgsql, oracle, anything else MySQL; no entry: MySQL).
#include <memory>
#include <string>
#include <vector>

#include "model/system/response/sys_auto_code.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

class AutoCodeDatabase {
public:
    explicit AutoCodeDatabase(const runtime::Facilities& env) : env_(env) {}
    virtual ~AutoCodeDatabase() = default;
    virtual utils::Result<std::vector<model::system::response::Db>> GetDB(const std::string& business_db) = 0;
    virtual utils::Result<std::vector<model::system::response::Table>> GetTables(const std::string& business_db,
                                                                                 const std::string& db_name) = 0;
    virtual utils::Result<std::vector<model::system::response::Column>> GetColumn(const std::string& business_db,
                                                                                  const std::string& table_name,
                                                                                  const std::string& db_name) = 0;

protected:
    const runtime::Facilities& env_;
};

// The handler for `business_db`.
std::unique_ptr<AutoCodeDatabase> AutoCodeDatabaseFor(const runtime::Facilities& env, const std::string& business_db);

}  // namespace service::system
