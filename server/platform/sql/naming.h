#pragma once
// Names and quoting: how record and field names become table and column names, and the only places where a
// name or a literal is spliced into SQL text.
#include <string>
#include <string_view>

#include "platform/sql/driver.h"

namespace sql {

// "SysBaseMenuID" -> "sys_base_menu_id", "UUID" -> "uuid", "DiskSpaceMB" -> "disk_space_mb".
std::string SnakeCase(std::string_view name);

// English plural of the last word of a snake-case name: "sys_authority" -> "sys_authorities",
// "exa_file_chunk" -> "exa_file_chunks", "sys_auto_code_history" -> "sys_auto_code_histories".
std::string Pluralize(std::string_view snake);

// Quotes a table or column name: `name` on MySQL, "name" on PostgreSQL, embedded quote characters doubled.
// Throws Error for an empty name or one holding a NUL byte (neither server accepts it).
std::string QuoteIdent(Dialect dialect, std::string_view name);
void AppendIdent(std::string& out, Dialect dialect, std::string_view name);

// Quotes text as a string literal for statements that cannot take parameters (DDL defaults and comments,
// passwords in CREATE ROLE). Throws Error for text holding a NUL byte.
std::string QuoteLiteral(Dialect dialect, std::string_view text);

// LIKE pattern helpers: escapes %, _ and the escape character itself so the text matches literally
// (backslash is the default LIKE escape character on both servers).
std::string EscapeLike(std::string_view text);
// "%text%" with `text` escaped.
std::string Contains(std::string_view text);

}  // namespace sql
