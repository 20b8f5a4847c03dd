// Deleting old rows on MariaDB and PostgreSQL: old rows go whether soft-deleted or not, newer ones stay, names are
// quoted, bad intervals and bad names change nothing, and the statement always reaches the SQL log.
#include "utils/clear_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "integration/tenant_records/tenant_fixture.h"
#include "platform/sql/sql.h"

namespace {

using namespace std::chrono_literals;

// These tests run utils::ClearTable against a real table and check which rows survive and what the
// SQL log receives. Each test owns a scratch database on the server named by the test parameter
// and opens a handle on it with Open. Fill creates the table and its five rows, and must run
// before Notes can read it or ClearTable can delete from it. Notes then gives the surviving rows,
// while the handle's trace callback collects formatted log lines in lines_. That list is guarded
// by mu_ and read through Lines.
class ClearTableTest : public ::testing::TestWithParam<sql::Dialect> {
protected:
    ClearTableTest() : scratch_(GetParam(), "clear") {}

    // A handle on the scratch database whose SQL log goes to `lines` at `level`.
    std::shared_ptr<sql::Database> Open(sql::LogLevel level) {
        sql::Options o;
        o.log_level = level;
        // The callback keeps a raw `this`, so the fixture must outlive the handle; the tests hold
        // theirs in a local variable of the test body, which goes first.
        o.trace = [this](const sql::Trace& t) {
            std::lock_guard lk(mu_);
            lines_.push_back(sql::FormatTrace(t, 200ms));
        };
        return sql::Database::Open(GetParam(), scratch_.Dsn(), std::move(o));
    }

    // Returns a copy, so a caller can search the lines without holding mu_ while further
    // statements are traced.
    std::vector<std::string> Lines() {
        std::lock_guard lk(mu_);
        return lines_;
    }
    void ClearLines() {
        std::lock_guard lk(mu_);
        lines_.clear();
    }

    // A table whose name and time column need quoting, with old and new rows, live and soft-deleted.
    void Fill(sql::Database& db) {
        // There is no IF NOT EXISTS, so Fill works once per scratch database; a second call would
        // fail on the existing table.
        if (GetParam() == sql::Dialect::MySQL)
            db.Exec(
                "CREATE TABLE `audit rows` (id BIGINT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(32), "
                "`created at` DATETIME(3) NULL, deleted_at DATETIME(3) NULL)");
        else
            db.Exec(
                "CREATE TABLE \"audit rows\" (id BIGSERIAL PRIMARY KEY, note TEXT, \"created at\" TIMESTAMPTZ, "
                "deleted_at TIMESTAMPTZ)");
        // One clock reading serves all rows, so their ages differ by exactly the offsets below.
        const auto now = sql::Now();
        const std::string insert = "INSERT INTO " + db.Ident("audit rows") + " (note, " + db.Ident("created at") +
                                   ", deleted_at) VALUES (?, ?, ?)";
        const sql::Value none;
        db.Exec(insert, "old live", now - std::chrono::hours(24 * 100), none);
        db.Exec(insert, "old deleted", now - std::chrono::hours(24 * 100), now - std::chrono::hours(24 * 95));
        // 2160h is 90 days, so this row is ten minutes too young to go. The margin also covers the
        // time that passes before ClearTable works out its cutoff.
        db.Exec(insert, "edge live", now - std::chrono::hours(2160) + std::chrono::minutes(10), none);
        db.Exec(insert, "new live", now - std::chrono::hours(24), none);
        db.Exec(insert, "new deleted", now - std::chrono::hours(24), now - std::chrono::hours(1));
    }

    static std::vector<std::string> Notes(sql::Database& db) {
        sql::Rows rows = db.Raw("SELECT note FROM " + db.Ident("audit rows"));
        std::vector<std::string> out;
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.text(i, 0).value_or(""));
        // The SELECT has no ORDER BY, so sorting makes the result comparable; expected lists are
        // written in alphabetical order.
        std::sort(out.begin(), out.end());
        return out;
    }

    tenanttest::ScratchDb scratch_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

TEST_P(ClearTableTest, OldRowsGoSoftDeletedOrNotNewerStay) {
    auto db = Open(sql::LogLevel::Silent);
    Fill(*db);
    auto r = utils::ClearTable(db.get(), "audit rows", "created at", "2160h");
    ASSERT_TRUE(r) << r.error().message;
    // Only the two rows created 100 days ago lie beyond the 90 days, and one of them was live.
    EXPECT_EQ(Notes(*db), (std::vector<std::string>{"edge live", "new deleted", "new live"}));

    // A shorter interval reaches further.
    r = utils::ClearTable(db.get(), "audit rows", "created at", "1h30m");
    ASSERT_TRUE(r) << r.error().message;
    // All three remaining rows were created about 24 hours ago or earlier, beyond 90 minutes. "new
    // deleted" was soft-deleted only an hour ago and still goes, because created at decides, not
    // deleted_at.
    EXPECT_TRUE(Notes(*db).empty());
}

TEST_P(ClearTableTest, RefusalsChangeNothing) {
    auto db = Open(sql::LogLevel::Silent);
    Fill(*db);
    // The rows before any case; each refusal is compared with this same list, so a partial delete
    // would show.
    const std::vector<std::string> all = Notes(*db);
    struct Case {
        sql::Executor* db;
        std::string table, column, interval;
        std::string error;  // a part of the error text
    };
    const Case cases[] = {
        {nullptr, "audit rows", "created at", "2160h", "db Cannot be empty"},
        {db.get(), "audit rows", "created at", "7d", "7d"},  // no day unit here
        {db.get(), "audit rows", "created at", "90 days", "90 days"},
        {db.get(), "audit rows", "created at", "", "invalid duration"},
        {db.get(), "audit rows", "created at", "-1h", "parse duration < 0"},
        {db.get(), "missing_table", "created at", "1h", "missing_table"},
        {db.get(), "audit rows", "no_such_column", "1h", "no_such_column"},
        // Names are quoted as written: text that would end the name reaches the server as part of it.
        {db.get(), "audit rows` WHERE 1=1 OR `x", "created at", "1h", ""},
        {db.get(), "audit rows\" WHERE 1=1 OR \"x", "created at", "1h", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table + " / " + c.column + " / " + c.interval);
        auto r = utils::ClearTable(c.db, c.table, c.column, c.interval);
        ASSERT_FALSE(r);
        // An empty expected text is found at position 0 of any message, so the last two cases
        // check only that the call fails and the rows stay.
        EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
        EXPECT_EQ(Notes(*db), all);
    }
}

TEST_P(ClearTableTest, TheStatementAlwaysReachesTheSqlLogOnce) {
    for (auto level : {sql::LogLevel::Silent, sql::LogLevel::Error, sql::LogLevel::Warn, sql::LogLevel::Info}) {
        SCOPED_TRACE(static_cast<int>(level));
        auto db = Open(level);
        // The four levels share one scratch database, so only the first round creates the table,
        // and Silent has to stay first in the list. Later rounds find no old rows left, yet their
        // DELETE must be logged all the same.
        if (level == sql::LogLevel::Silent) Fill(*db);
        const std::string want =
            "DELETE FROM " + db->Ident("audit rows") + " WHERE " + db->Ident("created at") + " < ?";
        auto count = [&] {
            int n = 0;
            // Each line adds 0 or 1, so this counts log lines that contain the statement.
            for (const auto& l : Lines()) n += l.find(want) != std::string::npos;
            return n;
        };

        // Drops what Fill logged, leaving only the statements of the call under test.
        ClearLines();
        ASSERT_TRUE(utils::ClearTable(db.get(), "audit rows", "created at", "2160h"));
        EXPECT_EQ(count(), 1);

        // A failing delete is logged once too, with the server's error.
        ClearLines();
        const std::string bad = "DELETE FROM " + db->Ident("audit rows") + " WHERE " + db->Ident("nope") + " < ?";
        ASSERT_FALSE(utils::ClearTable(db.get(), "audit rows", "nope", "1h"));
        int failed = 0;
        for (const auto& l : Lines()) failed += l.find(bad) != std::string::npos;
        EXPECT_EQ(failed, 1);
        db->Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ClearTableTest, ::testing::Values(sql::Dialect::MySQL, sql::Dialect::Postgres),
                         tenanttest::ServerName);

}  // namespace
