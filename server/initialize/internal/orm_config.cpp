/*
 * Builds database options from the naming arguments and the current configuration, with a trace
 * hook that writes to SqlLogWriter.
 */
#include "initialize/internal/orm_config.h"

#include "global/global.h"
#include "initialize/internal/sql_log_writer.h"

namespace initialize::internal {

namespace {

// The mysql section for "mysql" and any unknown type, pgsql for "pgsql", oracle for "oracle".
const config::GeneralDB& LogSection(const config::Server& cfg) {
    if (cfg.system.db_type == "pgsql") return cfg.pgsql;
    if (cfg.system.db_type == "oracle") return cfg.oracle;
    return cfg.mysql;
}

}  // namespace

sql::Options OrmConfig(const std::string& prefix, bool singular) {
    auto cfg = global::Config();
    sql::Options options;
    options.naming.table_prefix = prefix;
    options.naming.singular = singular;
    // The level follows system.db-type, not the database being opened: a MySQL list entry under
    // "pgsql" takes the pgsql section's log mode.
    options.log_level = sql::ParseLogLevel(LogSection(*cfg).GetLogMode());
    options.slow_threshold = std::chrono::milliseconds(200);
    options.default_string_size = 191;
    auto writer = std::make_shared<SqlLogWriter>();
    auto threshold = options.slow_threshold;
    // The hook shares ownership of the writer, keeping it alive after this function returns.
    options.trace = [writer, threshold](const sql::Trace& t) { writer->Printf(sql::FormatTrace(t, threshold)); };
    return options;
}

}  // namespace initialize::internal
