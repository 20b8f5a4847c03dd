/*
 * Deletes rows past an age limit with one statement and reports that statement to the SQL log even
 * when the log's level would leave it out. The interval is checked before any SQL is built, and
 * exceptions from building or running the statement come back as failed results.
 */
#include "utils/clear_table.h"

#include <chrono>

#include "platform/sql/database.h"
#include "utils/duration.h"

namespace utils {

namespace {

// Writes the statement through the handle's trace hook unless the handle's own level already did.
void LogAlways(const sql::Executor& db, const std::string& statement, std::chrono::steady_clock::duration elapsed,
               std::int64_t rows, const std::exception* error) {
    const sql::Options* o = db.context().options;
    if (o == nullptr || !o->trace) return;
    sql::Trace t;
    t.sql = statement;
    t.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
    t.rows = rows;
    t.error = error;
    t.slow = elapsed >= o->slow_threshold;
    t.level = error ? sql::LogLevel::Error : t.slow ? sql::LogLevel::Warn : sql::LogLevel::Info;
    // The comparison takes a lower number as more severe: a handle set to Warn has already written
    // errors and slow statements, while an ordinary fast delete still has to be passed on below.
    // Without this test the former would be logged twice.
    const bool already =
        o->log_level != sql::LogLevel::Silent && static_cast<int>(t.level) <= static_cast<int>(o->log_level);
    if (already) return;
    try {
        o->trace(t);
    } catch (...) {
        // The log sink failing does not change the outcome of the delete.
    }
}

}  // namespace

Result<void> ClearTable(sql::Executor* db, const std::string& table, const std::string& column,
                        const std::string& interval) {
    if (db == nullptr) return Failure("db Cannot be empty");
    DurationResult d = ParseStandardDuration(interval);
    if (!d) return Failure(d.error);
    // A negative interval would put the cutoff in the future and match rows that are not old at
    // all. Zero passes and makes the cutoff the current time.
    if (d.value < std::chrono::nanoseconds(0)) return Failure("parse duration < 0");

    // With "2160h" the cutoff lies 90 days back, in whole microseconds.
    const auto cutoff = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) -
                        std::chrono::duration_cast<std::chrono::microseconds>(d.value);
    std::string statement;
    try {
        // Names come from the configuration: quoted as identifiers, never spliced in as written.
        statement = "DELETE FROM " + db->Ident(table) + " WHERE " + db->Ident(column) + " < ?";
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        sql::ExecResult r = db->Exec(statement, sql::Time(cutoff));
        LogAlways(*db, statement, std::chrono::steady_clock::now() - start, static_cast<std::int64_t>(r.affected_rows),
                  nullptr);
    } catch (const std::exception& e) {
        LogAlways(*db, statement, std::chrono::steady_clock::now() - start, -1, &e);
        return Failure(e.what());
    }
    return {};
}

}  // namespace utils
