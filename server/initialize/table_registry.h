#pragma once
// Which records live in which database, in migration order.
#include <memory>

namespace sql {
class Database;
}

namespace initialize {

// Builds the description of every registered record, so a declaration that cannot stand (a relation naming a
// missing column, a convention on a field of the wrong type) fails at start-up; throws record::Error.
void DescribeRecords();

// The console's records (the list the code generator extends) in the primary database: missing tables, columns
// and indexes are created, nothing is dropped. Throws on the first failure, naming its table.
void MigrateConsoleTables(sql::Database& db);

// The tenant records of the tenant administration database, in migration order; throws on failure.
void MigrateTenantTables(sql::Database& db);

// Registers the table-ensuring initializer "ensure_tables_created" (order 99999) with the initialisation
// registry. Called once at process start, before the configuration is read.
void RegisterEnsureTables();

}  // namespace initialize
