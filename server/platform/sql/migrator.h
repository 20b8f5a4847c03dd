#pragma once
// Table migration from record descriptions: creates missing tables (and the join tables of many-to-many
// relations), adds missing columns and indexes to existing ones, never drops or changes anything. A run over
// an up-to-date schema issues no DDL.
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/schema.h"
#include "platform/sql/database.h"

namespace sql {

bool HasTable(Executor& db, std::string_view table);
template <class T>
bool HasTable(Executor& db) {
    return HasTable(db, db.context().Table(record::Info<T>()));
}

// Migrates one record; throws Error (with the server's text) when a statement fails.
void Migrate(Executor& db, const record::RecordInfo& info);

// Migrates the records in order.
template <class... T>
void AutoMigrate(Executor& db) {
    (Migrate(db, record::Info<T>()), ...);
}

// The column type of a field on the context's server ("bigint unsigned", "varchar(191)", "timestamptz", ...).
std::string ColumnType(const Context& ctx, const record::FieldInfo& f);
// The statements that create the record's table with its indexes and comments.
std::vector<std::string> CreateTableSql(const Context& ctx, const record::RecordInfo& info);

}  // namespace sql
