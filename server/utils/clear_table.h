#pragma once
// Deletion of old rows, run by the scheduled clean-up jobs.
#include <string>

#include "utils/result.h"

namespace sql {
class Executor;
}

namespace utils {

// Deletes, physically, every row of `table` whose `column` is older than now minus `interval` (a standard duration such
// as "2160h"; no day unit). Table and column are quoted as identifiers. The statement is written to the SQL log of `db`
// whatever level that log is set to. Errors: "db Cannot be empty" for a null handle, the duration reader's text, "parse
// duration < 0", or the database's error.
Result<void> ClearTable(sql::Executor* db, const std::string& table, const std::string& column,
                        const std::string& interval);

}  // namespace utils
