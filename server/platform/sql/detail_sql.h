#pragma once
// Private helpers shared by the drivers and Rows: time text, number text, DSN parsing and placeholder rewriting.
// Not part of the driver contract; exposed in a header so that their tables of cases can be tested directly.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sql/driver.h"

namespace sql::detail {

// A wall-clock reading without a zone.
struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int micros = 0;
};

CivilTime ToCivil(Time t);
Time FromCivil(const CivilTime& c);  // the civil fields read as UTC
// The process's local zone (TZ), as the C library sees it.
CivilTime ToLocalCivil(Time t);
Time FromLocalCivil(const CivilTime& c);

// "YYYY-MM-DD HH:MM:SS.ffffff+00": the one form drivers store for instants.
// The statement's first keyword in upper case (leading blanks and parentheses skipped): SELECT, INSERT, ...
std::string FirstKeyword(std::string_view sql);

std::string FormatUtc(Time t);
// The same for a wall reading that is already UTC (the instant FromCivil(c) names).
std::string FormatUtc(const CivilTime& c);
// "YYYY-MM-DDTHH:MM:SS.ffffff+00:00", accepted by PostgreSQL for timestamp and timestamptz alike.
std::string FormatIso(Time t);
// Date, date and time with ' ' or 'T', optional fraction (up to 9 digits, kept to microseconds), optional zone
// ("Z", "+HH", "+HHMM", "+HH:MM", "+HH:MM:SS"). Text without a zone is UTC. nullopt when malformed.
std::optional<Time> ParseTime(std::string_view text);

// Shortest text that reads back as the same double ("NaN", "Infinity", "-Infinity" for the special values).
std::string FormatDouble(double v);
std::string FormatFloat(float v);

// PostgreSQL bytea output ("\x" hex form, or the old escape form) to raw bytes; nullopt when malformed.
std::optional<std::string> DecodeBytea(std::string_view text);

// A MySQL DSN "user:pass@net(addr)/db?k=v&...".
struct MySQLConfig {
    std::string user;
    std::string password;
    std::string net = "tcp";  // "tcp" or "unix"
    std::string host = "127.0.0.1";
    unsigned port = 3306;
    std::string socket;  // net == "unix"
    std::string db;
    std::string charset;      // empty: the client library's default
    bool local_time = false;  // loc=Local: DATETIME holds local wall time; otherwise UTC
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds read_timeout{600};
    std::chrono::seconds write_timeout{60};
    std::map<std::string, std::string> params;  // every option as given (decoded)
};
// Throws Error on malformed text. The password may contain ':' and '@': the last '@' before the network part
// ends it.
MySQLConfig ParseMySQLDsn(std::string_view dsn);

// Rewrites `?` placeholders to $1..$n, leaving quoted strings, quoted identifiers, dollar-quoted text and comments
// alone.
struct Rewritten {
    std::string sql;
    int params = 0;
};
Rewritten RewritePlaceholders(std::string_view sql);

// libpq connection parameters, in the order to hand to PQconnectdbParams (expand_dbname on: a URL travels as
// "dbname"), from a key/value or URL conninfo. Keys libpq does not know (TimeZone, search_path, ...) become
// server settings through "options" ("-c key=value"), so strings such as "host=h ... sslmode=disable
// TimeZone=Asia/Shanghai" connect. Adds connect_timeout=10 and client_encoding=UTF8 unless given.
// Throws Error on malformed text.
std::vector<std::pair<std::string, std::string>> PgConnParams(std::string_view conninfo);

}  // namespace sql::detail
