#pragma once
// Opening the primary database and the named databases of db-list, and creating the tables at start.
#include <memory>

#include "config/db.h"

namespace sql { class Database; }

namespace initialize {

// The primary database from the pgsql section when system.db-type is "pgsql", otherwise from mysql. Null when
// db-name is empty or the server cannot be reached (nothing is logged: the server runs without it).
std::shared_ptr<sql::Database> OpenPrimaryDB();
std::shared_ptr<sql::Database> OpenPrimaryMysql();
std::shared_ptr<sql::Database> OpenPrimaryPgsql();

// One db-list entry. Null when db-name is empty; throws (with the connector's error) when opening fails.
std::shared_ptr<sql::Database> OpenMysqlByConfig(const config::SpecializedDB& entry);
std::shared_ptr<sql::Database> OpenPgsqlByConfig(const config::SpecializedDB& entry);
std::shared_ptr<sql::Database> OpenOracleByConfig(const config::SpecializedDB& entry);

// Builds the database list from the enabled db-list entries; the alias "system" replaces the primary database.
// A failing entry stops the build: "Recovered from panic: <failure>" on standard error and the list stays empty.
void DBList();

// Creates or extends the primary database's tables: every record of the console's table list. On failure logs
// "register table failed" with the table and the cause and ends the process with status 1.
void RegisterTables(sql::Database& db);

// For a configured primary database (the db-type section names a db-name) that could not be opened at start:
// tries again in the background, after 1 s and then twice as long each time up to 30 s, each failure logged.
// Once it opens, its tables are created and its revoked tokens loaded, and then it becomes the primary database.
// A table failure is logged and the database tried again later. Stops when the section no longer names a
// database.
void KeepOpeningPrimaryDB();
// Ends the background opening (waiting for an attempt in progress); called before the pools are closed.
void StopOpeningPrimaryDB();

// Prints the server list, then creates or extends the tenant tables in the tenant administration database.
// Failure handling as RegisterTables.
void RegisterDBListTables(sql::Database& db);

}  // namespace initialize
