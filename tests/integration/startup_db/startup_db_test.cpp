/*
 * Starts the real server as a child process against scratch databases and checks what it leaves
 * behind: tables and columns, its log files, its standard streams and its exit status. Helper
 * functions turn scratch databases into configuration overrides, which a ServerDir takes before
 * Start() launches the child. The tests of a serving process wait for WaitServing() first, because
 * the databases and logs are only worth reading once start-up is over. The migration failure test
 * waits for the process to end instead. Parameterised suites repeat a scenario per database kind
 * or per configuration case.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "initialize/db.h"
#include "integration/server/server_fixture.h"
#include "support/console_tables.h"
#include "support/scratch_db.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using srvtest::Output;
using srvtest::Overrides;
using srvtest::ServerDir;
using testing::ElementsAre;
using namespace std::chrono_literals;

// Compared with EXPECT_EQ, so both the set and the order of the columns count, on MySQL and
// PostgreSQL alike. A new column in the record needs its place here too.
const std::vector<std::string> kBlacklistColumns = {"id", "created_at", "updated_at", "deleted_at", "jwt"};
// The alias under which a db-list entry serves as the tenant database. Only a handle under this
// name makes the server print its server list.
constexpr const char* kTools = "varnok_dba_tools_db";

// Plain substring search. The GoogleMock matcher of the same name is written testing::Contains
// throughout, which keeps the two apart.
bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Overrides that make `db` the primary database.
Overrides Primary(const ScratchDb& db, const dbtest::Fields& extra = {}) {
    // The section name has to agree with system.db-type, so both are chosen from the kind of the
    // scratch database. Fields in `extra` are handed to Block() and end up in that same section.
    if (db.kind() == Kind::MySQL) return {{"system.db-type", "mysql"}, {"mysql", db.Block(extra)}};
    return {{"system.db-type", "pgsql"}, {"pgsql", db.Block(extra)}};
}

// Takes `a` by value, so the caller's overrides stay unchanged. The entries of `b` follow those of
// `a`, which lets a case add its settings behind the database section.
Overrides Plus(Overrides a, const Overrides& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Joins entries that are already formatted into an inline list: {"a", "b"} gives "[a, b]" and no
// entries give "[]". Nothing is quoted or escaped here, so each entry must be valid configuration
// text by itself.
std::string List(const std::vector<std::string>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i];
    return out + "]";
}

// --- the primary database's table -------------------------------------------------------------------------------

class PrimaryTable : public testing::TestWithParam<Kind> {};

// Starts from a database without tables, so the table, its index and the log line can only come
// from this start.
TEST_P(PrimaryTable, BlacklistIsCreatedAndLogged) {
    ScratchDb db(GetParam());
    ServerDir dir(Primary(db));
    auto child = dir.Start();
    // ASSERT rather than EXPECT: without a serving process the checks below would only add
    // misleading failures. The child's output is attached to show why it did not come up.
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    EXPECT_EQ(db.Columns("jwt_blacklists"), kBlacklistColumns);
    EXPECT_THAT(db.IndexedColumns("jwt_blacklists"), testing::Contains("deleted_at"));
    EXPECT_TRUE(Contains(dir.Log("info"), "register table success")) << dir.Log("info");
    EXPECT_EQ(dir.Log("error"), "");
    // Storage engines exist on MySQL only, so the PostgreSQL run skips this check.
    if (GetParam() == Kind::MySQL) {
        EXPECT_EQ(db.Engine("jwt_blacklists"), "InnoDB");
    }
}

// Every record of the console's table list gets its table at start, and a table that lacks columns gets them; what
// the table holds stays.
TEST_P(PrimaryTable, EveryListedRecordGetsItsTableAndMissingColumns) {
    ScratchDb db(GetParam());
    // A deliberately incomplete sys_apis: it has id and path, lacks the other columns of the
    // record, and carries one column the record does not know. Migration therefore has to alter an
    // existing table rather than create it.
    db.Exec("CREATE TABLE sys_apis (id bigint PRIMARY KEY, path varchar(191), kept_column varchar(20))");
    db.Exec("INSERT INTO sys_apis (id, path, kept_column) VALUES (7, '/kept/path', 'kept')");
    ServerDir dir(Primary(db));
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    // The eighteen records of the list (the link tables come with their records).
    const auto& names = dbtest::ConsoleTableNames();
    // EXPECT inside the loop lets one run report every missing table by name instead of stopping
    // at the first.
    for (const std::string& table : names) EXPECT_TRUE(db.HasTable(table)) << table;
    const std::vector<std::string> columns = db.Columns("sys_apis");
    for (const char* added : {"created_at", "deleted_at", "description", "api_group", "method"})
        EXPECT_THAT(columns, testing::Contains(added));
    // The foreign column and the values of row 7 are checked separately: a table dropped and
    // created again would have the added columns too, but neither kept_column nor the row.
    EXPECT_THAT(columns, testing::Contains("kept_column"));
    EXPECT_EQ(db.Column("SELECT path FROM sys_apis WHERE id = 7"), std::vector<std::string>{"/kept/path"});
    EXPECT_EQ(db.Column("SELECT kept_column FROM sys_apis WHERE id = 7"), std::vector<std::string>{"kept"});
    EXPECT_EQ(dir.Log("error"), "");
}

// The lambda supplies the last part of the test name, as in
// StartupDb/PrimaryTable.BlacklistIsCreatedAndLogged/MySQL. GoogleTest needs these names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(StartupDb, PrimaryTable, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const testing::TestParamInfo<Kind>& i) {
                             return std::string(i.param == Kind::MySQL ? "MySQL" : "Postgres");
                         });

// The same engine setting is given once in the primary section and once in a list entry, with
// opposite results: MyISAM in the first run, InnoDB in the second. Each run has its own block, so
// its child and directory are destroyed before the next assertions start on a different server.
TEST(StartupDb, PrimaryEngineIsUsedListEntryEngineIsNot) {
    ScratchDb primary(Kind::MySQL), listed(Kind::MySQL);
    {
        ServerDir dir(Primary(primary, {{"engine", "MyISAM"}}));
        auto child = dir.Start();
        ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
        EXPECT_EQ(primary.Engine("jwt_blacklists"), "MyISAM");
    }
    {
        // The entry aliased "system" becomes the primary database, but keeps InnoDB whatever it says.
        ServerDir dir({{"db-list", List({listed.Entry("system", {{"engine", "MyISAM"}})})}});
        auto child = dir.Start();
        ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
        EXPECT_EQ(listed.Engine("jwt_blacklists"), "InnoDB");
        EXPECT_TRUE(Contains(dir.Log("info"), "register table success")) << dir.Log("info");
    }
}

TEST(StartupDb, EmptyPrimaryEngineUsesTheServerDefault) {
    // "ENGINE=" with nothing after it would be a syntax error in CREATE TABLE.
    ScratchDb primary(Kind::MySQL);
    // The escaped quotes write an explicit empty value into the configuration, which is different
    // from leaving the engine field out.
    ServerDir dir(Primary(primary, {{"engine", "\"\""}}));
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    EXPECT_TRUE(primary.HasTable("jwt_blacklists"));
    EXPECT_EQ(primary.Engine("jwt_blacklists"), "InnoDB");
    EXPECT_EQ(dir.Log("error"), "");
}

TEST(StartupDb, PgsqlTypeWithoutDbNameHasNoPrimary) {
    // A usable mysql section must not be taken instead.
    ScratchDb mysql(Kind::MySQL);
    ServerDir dir({{"system.db-type", "pgsql"}, {"mysql", mysql.Block()}, {"pgsql.db-name", "\"\""}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // A page is still served, so a missing primary database does not keep the server from
    // starting.
    EXPECT_EQ(srvtest::Get(dir.Url("/form-generator/a.html")).status, 200);
    EXPECT_FALSE(mysql.HasTable("jwt_blacklists"));
    // The shortened text matches both "register table success" and "register table failed", so
    // this rules out any attempt at migration. All logs are searched because the two messages go
    // to different levels.
    EXPECT_FALSE(Contains(dir.AllLogs(), "register table")) << dir.AllLogs();
    EXPECT_TRUE(Contains(child->Stderr(), "initialize database success")) << Output(*child);
}

// --- the database list ------------------------------------------------------------------------------------------

TEST(StartupDb, SystemAliasReplacesThePrimaryDatabase) {
    // The configured primary stays on MySQL while the "system" entry changes kind. In the second
    // round the replacement therefore also crosses from MySQL to PostgreSQL, although
    // system.db-type still says mysql.
    for (Kind kind : {Kind::MySQL, Kind::Postgres}) {
        SCOPED_TRACE(kind == Kind::MySQL ? "system entry on MySQL" : "system entry on PostgreSQL");
        ScratchDb configured(Kind::MySQL), system(kind);
        ServerDir dir(Plus(Primary(configured), {{"db-list", List({system.Entry("system")})}}));
        auto child = dir.Start();
        ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
        EXPECT_EQ(system.Columns("jwt_blacklists"), kBlacklistColumns);
        // Without this check, a server that migrated both databases would pass.
        EXPECT_FALSE(configured.HasTable("jwt_blacklists"));
    }
}

// Both entries are reachable databases, so the outcome depends on their order alone: the second
// gets the table and the first must stay without it.
TEST(StartupDb, LaterEntryWithTheSameAliasWins) {
    ScratchDb first(Kind::MySQL), second(Kind::MySQL);
    ServerDir dir({{"db-list", List({first.Entry("system"), second.Entry("system")})}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    EXPECT_TRUE(second.HasTable("jwt_blacklists"));
    EXPECT_FALSE(first.HasTable("jwt_blacklists"));
}

// The server list is printed when, and only when, the tenant alias ends up with a handle.
struct ToolsCase {
    const char* name;
    // The order matters, as the last entry decides: {true, false} ends without a handle and prints
    // nothing, while {false, true} ends with one and prints the list.
    std::vector<bool> entries;  // per entry aliased varnok_dba_tools_db, in order: true = real database
    bool printed;
};

// No primary section is configured in this suite, so a "register table success" line can only stem
// from the tenant alias.
class ToolsAlias : public testing::TestWithParam<ToolsCase> {};

TEST_P(ToolsAlias, ServerListPrintedOnlyWithAHandle) {
    const ToolsCase& tc = GetParam();
    ScratchDb tools(Kind::MySQL);
    std::vector<std::string> entries;
    // Every entry points at the same scratch database; one standing for "no database" differs only
    // in its blanked db-name. That isolates the effect of the name from that of the connection.
    for (bool real : tc.entries)
        entries.push_back(tools.Entry(kTools, real ? dbtest::Fields{} : dbtest::Fields{{"db-name", "\"\""}}));
    ServerDir dir({{"db-list", List(entries)},
                   {"server-list",
                    "[{ip: 10.1.2.3, port: \"5432\"}, {ip: "
                    "db-two.internal, port: \"6543\"}]"}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::string err = child->Stderr();
    EXPECT_TRUE(Contains(err, "initialize database success")) << Output(*child);
    if (tc.printed) {
        // One string covers the order as well as the content: the success message comes first,
        // then address and port of each server on lines of their own, in configuration order.
        EXPECT_TRUE(Contains(err, "initialize database success\n10.1.2.3\n5432\ndb-two.internal\n6543\n"))
            << Output(*child);
        EXPECT_TRUE(Contains(dir.Log("info"), "register table success")) << dir.Log("info");
    } else {
        EXPECT_FALSE(Contains(err, "10.1.2.3")) << Output(*child);
        EXPECT_FALSE(Contains(dir.Log("info"), "register table success")) << dir.Log("info");
    }
}

INSTANTIATE_TEST_SUITE_P(StartupDb, ToolsAlias,
                         testing::Values(ToolsCase{"Handle", {true}, true}, ToolsCase{"EmptyDbName", {false}, false},
                                         ToolsCase{"LaterEmptyWins", {true, false}, false},
                                         ToolsCase{"LaterRealWins", {false, true}, true}),
                         [](const testing::TestParamInfo<ToolsCase>& i) { return std::string(i.param.name); });

// Entries that must not disturb start-up: the list is built and reported.
TEST(StartupDb, HarmlessEntriesLeaveTheListBuilt) {
    // The entries below use the same unreachable address helper that makes FailingEntry panic.
    // Their being harmless thus shows that the server never tried to connect: it passes over them
    // for being disabled, unnamed or of an unknown type.
    ScratchDb primary(Kind::MySQL);
    const std::vector<std::string> entries = {
        dbtest::UnreachableEntry("mysql", "system", {{"disable", "true"}}),
        dbtest::UnreachableEntry("pgsql", "varnok_metadata_db", {{"disable", "true"}}),
        dbtest::UnreachableEntry("mysql", "empty_mysql", {{"db-name", "\"\""}}),
        dbtest::UnreachableEntry("pgsql", "empty_pgsql", {{"db-name", "\"\""}}),
        dbtest::UnreachableEntry("oracle", "empty_oracle", {{"db-name", "\"\""}}),
        dbtest::UnreachableEntry("sqlite", "unknown_type"),
    };
    ServerDir dir(Plus(Primary(primary), {{"db-list", List(entries)}}));
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    EXPECT_TRUE(Contains(child->Stderr(), "initialize database success")) << Output(*child);
    // A recovered panic would still leave a serving process, so WaitServing() alone cannot tell
    // the two outcomes apart.
    EXPECT_FALSE(Contains(child->Stderr(), "Recovered from panic")) << Output(*child);
    // The disabled "system" entry did not replace the primary database.
    EXPECT_TRUE(primary.HasTable("jwt_blacklists"));
}

struct FailingCase {
    const char* name;
    // Used both as the configured database type and to pick the driver whose connection attempt
    // fails.
    std::string type;
};

class FailingEntry : public testing::TestWithParam<FailingCase> {};

// The failing entry stands last on purpose. The two good ones are opened before it, so the test
// can show that their results are discarded as a whole instead of being kept up to the point of
// failure.
TEST_P(FailingEntry, IsRecoveredAndStartUpContinues) {
    ScratchDb primary(Kind::MySQL), system(Kind::MySQL), tools(Kind::MySQL);
    // Entries before the failing one are opened but their results are dropped: no replaced primary, no tenant tables,
    // no server list.
    ServerDir dir(Plus(Primary(primary), {{"db-list", List({system.Entry("system"), tools.Entry(kTools),
                                                            dbtest::UnreachableEntry(GetParam().type, "failing")})},
                                          {"server-list", "[{ip: 10.7.7.7, port: \"7777\"}]"}}));
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::string err = child->Stderr();
    EXPECT_TRUE(Contains(err, "Recovered from panic: ")) << Output(*child);
    EXPECT_FALSE(Contains(err, "initialize database success")) << Output(*child);
    EXPECT_FALSE(Contains(err, "10.7.7.7")) << Output(*child);
    // The primary database does not depend on the list: it is still migrated, and "system" has not
    // taken its place.
    EXPECT_TRUE(primary.HasTable("jwt_blacklists"));
    EXPECT_FALSE(system.HasTable("jwt_blacklists"));
    EXPECT_EQ(srvtest::Get(dir.Url("/form-generator/a.html")).status, 200);
}

INSTANTIATE_TEST_SUITE_P(StartupDb, FailingEntry,
                         testing::Values(FailingCase{"MySQL", "mysql"}, FailingCase{"Postgres", "pgsql"},
                                         FailingCase{"Oracle", "oracle"}),
                         [](const testing::TestParamInfo<FailingCase>& i) { return std::string(i.param.name); });

// --- migration failure ------------------------------------------------------------------------------------------

class MigrationFailure : public testing::TestWithParam<Kind> {};

// Unlike a bad list entry, a failed migration is fatal: the process must report the table and end
// instead of serving.
TEST_P(MigrationFailure, IsLoggedWithItsTableAndEndsWithStatusOne) {
    ScratchDb db(GetParam());
    // A view by the table's name: the table cannot be created.
    db.Exec("CREATE VIEW jwt_blacklists AS SELECT 1 AS x");
    ServerDir dir(Primary(db));
    auto child = dir.Start();
    // Waits for the exit, not for serving. A result of -1 means the process was still running
    // after 20 seconds, so it is ruled out before the status is compared with 1.
    int status = child->Wait(20s);
    ASSERT_NE(status, -1) << "still running" << Output(*child);
    EXPECT_EQ(status, 1) << "a supervisor must see the failure" << Output(*child);
    const std::string error = dir.Log("error");
    auto at = error.find("register table failed");
    ASSERT_NE(at, std::string::npos) << error << Output(*child);
    // Cuts out the rest of the log line, so that the table name and the error field are known to
    // belong to this message. If no line feed follows, find() gives npos and the oversized count
    // makes substr() run to the end of the text.
    std::string line = error.substr(at, error.find('\n', at) - at);
    EXPECT_TRUE(Contains(line, "\"error\":")) << line;
    EXPECT_TRUE(Contains(line, "jwt_blacklists")) << line;
    EXPECT_TRUE(Contains(child->Stderr(), "register table failed")) << Output(*child);
    // The address line must not have been printed, so the failure came before the server announced
    // itself.
    EXPECT_FALSE(Contains(child->Stdout(), "address->")) << Output(*child);
    EXPECT_FALSE(Contains(dir.Log("info"), "register table success"));
}

INSTANTIATE_TEST_SUITE_P(StartupDb, MigrationFailure, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const testing::TestParamInfo<Kind>& i) {
                             return std::string(i.param == Kind::MySQL ? "MySQL" : "Postgres");
                         });

// --- SQL log routing --------------------------------------------------------------------------------------------

// A plain SQL line: carriage return, line feed, local date and time, then the statement.
const std::regex kPlainSqlLine(R"(\r\n\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]*jwt_blacklists)");

struct SqlLogCase {
    const char* name;
    Overrides overrides;         // applied after the database entry
    // If true, the section built by Primary() is thrown away and the database is reachable through
    // the list alone.
    bool system_entry;           // the database comes in as the db-list entry "system", not as the mysql section
    // Read only when system_entry is true; the other cases leave it blank.
    const char* entry_log_mode;  // that entry's own log-mode
    // Names the one place where the statements may appear. Both places are checked in each case,
    // so "info" also demands that standard output stays clear of them.
    const char* where;           // "stdout", "info" or "nowhere"
};

// Uses the statements of the start-up migration as its sample of SQL, so no request has to be
// sent.
class SqlLog : public testing::TestWithParam<SqlLogCase> {};

TEST_P(SqlLog, LinesGoWhereTheConfigurationSays) {
    const SqlLogCase& tc = GetParam();
    ScratchDb db(Kind::MySQL);
    Overrides o = Primary(db);
    if (tc.system_entry) {
        dbtest::Fields entry_fields = {{"log-mode", tc.entry_log_mode}};
        o = {{"db-list", List({db.Entry("system", entry_fields)})}};
    }
    ServerDir dir(Plus(o, tc.overrides));
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // Proves that the migration ran. Otherwise "nowhere" would also pass when no statement had
    // been executed at all.
    ASSERT_TRUE(db.HasTable("jwt_blacklists"));
    // Standard output must match the full plain format including the timestamp, whereas in the
    // info log any mention of the table counts.
    const bool on_stdout = std::regex_search(child->Stdout(), kPlainSqlLine);
    const bool in_info = Contains(dir.Log("info"), "jwt_blacklists");
    const std::string where = tc.where;
    EXPECT_EQ(on_stdout, where == "stdout") << Output(*child);
    EXPECT_EQ(in_info, where == "info") << dir.Log("info");
}

INSTANTIATE_TEST_SUITE_P(
    StartupDb, SqlLog,
    testing::Values(
        SqlLogCase{"InfoToStdout", {{"mysql.log-mode", "info"}, {"mysql.log-zap", "false"}}, false, "", "stdout"},
        SqlLogCase{"InfoToLog", {{"mysql.log-mode", "info"}, {"mysql.log-zap", "true"}}, false, "", "info"},
        SqlLogCase{"Silent", {{"mysql.log-mode", "silent"}, {"mysql.log-zap", "false"}}, false, "", "nowhere"},
        // The primary section's level governs a list connection, whatever the entry says.
        SqlLogCase{"PrimaryLevelGovernsListEntry",
                   {{"mysql.db-name", "\"\""}, {"mysql.log-mode", "info"}},
                   true,
                   "silent",
                   "stdout"},
        SqlLogCase{"PrimarySilentGovernsListEntry",
                   {{"mysql.db-name", "\"\""}, {"mysql.log-mode", "silent"}},
                   true,
                   "info",
                   "nowhere"},
        // Routing follows the primary type: pgsql's log-zap decides even for a MySQL list connection.
        SqlLogCase{"PrimaryTypeDecidesRouting",
                   {{"system.db-type", "pgsql"},
                    {"pgsql.db-name", "\"\""},
                    {"pgsql.log-mode", "info"},
                    {"pgsql.log-zap", "false"},
                    {"mysql.log-zap", "true"}},
                   true,
                   "silent",
                   "stdout"}),
    [](const testing::TestParamInfo<SqlLogCase>& i) { return std::string(i.param.name); });

// --- stopping ---------------------------------------------------------------------------------------------------

TEST(StartupDb, TerminateClosesThePoolsAndExitsZero) {
    // One pool of each kind, so closing is checked for the MySQL primary as well as for the
    // PostgreSQL tenant database.
    ScratchDb primary(Kind::MySQL), tools(Kind::Postgres);
    ServerDir dir(Plus(Primary(primary), {{"db-list", List({tools.Entry(kTools)})}}));
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    ASSERT_EQ(srvtest::Get(dir.Url("/form-generator/a.html")).status, 200);
    // Gives the final check its meaning: had no session existed while serving, zero sessions
    // afterwards would prove nothing.
    EXPECT_GT(primary.Sessions(), 0) << "the primary pool should hold a connection while serving";
    EXPECT_GT(tools.Sessions(), 0) << "the tenant pool should hold a connection while serving";
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(20s), 0) << Output(*child);
    // Asks the database servers anew on each call, since only they can tell whether a session has
    // really ended.
    auto gone = [&] { return primary.Sessions() == 0 && tools.Sessions() == 0; };
    // A database server may take a moment to drop a session after its client has gone, so this
    // polls up to 250 times at 20 ms, about five seconds, and stops early on success.
    for (int i = 0; i < 250 && !gone(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone());
}

}  // namespace
