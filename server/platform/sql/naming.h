#pragma once
// Quoting: the only places where a name or a literal is spliced into SQL text.
#include <string>
#include <string_view>

#include "platform/sql/driver.h"

namespace sql {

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
