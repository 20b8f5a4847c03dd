/*
 * Describes rows that are both read from a query and sent as JSON. For that reason each field
 * names a Column as well as a Json key, where the other answers switch columns off.
 */
#pragma once
// What the code generator's form reads from a connected database: databases, tables and columns.
#include <string>

#include "platform/record/schema.h"

namespace model::system::response {

struct Db {
    std::string Database;

    static void Describe(record::Schema<Db>& s) {
        s.Name("Db");
        s.Field("Database", &Db::Database).Column("database").Json("database");
    }
};

struct Table {
    std::string TableName;

    static void Describe(record::Schema<Table>& s) {
        s.Name("Table");
        // The two names differ in style: a result column "table_name" goes out as "tableName".
        s.Field("TableName", &Table::TableName).Column("table_name").Json("tableName");
    }
};

struct Column {
    std::string DataType;
    std::string ColumnName;
    std::string DataTypeLong;
    std::string ColumnComment;

    static void Describe(record::Schema<Column>& s) {
        s.Name("Column");
        s.Field("DataType", &Column::DataType).Column("data_type").Json("dataType");
        s.Field("ColumnName", &Column::ColumnName).Column("column_name").Json("columnName");
        // A second type text beside DataType, kept as a string so that nothing here has to
        // interpret it.
        s.Field("DataTypeLong", &Column::DataTypeLong).Column("data_type_long").Json("dataTypeLong");
        s.Field("ColumnComment", &Column::ColumnComment).Column("column_comment").Json("columnComment");
    }
};

}  // namespace model::system::response
