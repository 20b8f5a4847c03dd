/*
 * Checks when writes in a transaction last and when they vanish, what is traced at each log level,
 * and which settings keep a database from opening. Every role key stands for one way of ending a
 * transaction, and looking that key up from outside afterwards tells whether the write survived.
 * Nested transactions are savepoints: undoing one leaves the outer transaction usable, and its
 * work lasts only once the outer one commits.
 */
#include <gtest/gtest.h>

#include "integration/sql_layer/fixture.h"
#include "platform/sql/database.h"
#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

using testrec::Role;

SQL_LAYER_SUITE(SqlTransactions);

Role MakeRole(std::uint64_t id) {
    Role r;
    r.AuthorityId = id;
    return r;
}

// Takes the common base of database and transaction, so the same lookup can be made from inside a
// transaction or from outside it.
bool Has(sql::Executor& ex, std::uint64_t id) {
    return ex.Model<Role>().Where("authority_id = ?", id).TryFirst().has_value();
}

// Keys 2, 5 and 8 must remain; 1, 3, 4, 6, 7 and 9 must be gone.
TEST_P(SqlTransactions, CommitAndRollback) {
    sql::AutoMigrate<Role>(*db);

    // An exception rolls back and goes on to the caller.
    EXPECT_THROW(db->Transaction([&](sql::Tx& tx) {
        Role r = MakeRole(1);
        tx.Model<Role>().Create(r);
        EXPECT_TRUE(Has(tx, 1));
        // Asking through db instead of tx uses another session, so the pool needs room for a
        // second one while the transaction is open.
        EXPECT_FALSE(Has(*db, 1));  // not visible outside before commit
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_FALSE(Has(*db, 1));

    // The callback's return value is handed on to the caller after the commit.
    const int n = db->Transaction([&](sql::Tx& tx) {
        Role r = MakeRole(2);
        tx.Model<Role>().Create(r);
        return 42;
    });
    EXPECT_EQ(n, 42);
    EXPECT_TRUE(Has(*db, 2));

    {  // dropped without commit
        // Leaving the block destroys tx without a commit, which rolls back role 3.
        sql::Tx tx = db->Begin();
        Role r = MakeRole(3);
        tx.Model<Role>().Create(r);
    }
    EXPECT_FALSE(Has(*db, 3));

    db->Transaction([&](sql::Tx& tx) {  // an explicit rollback inside the callback
        Role r = MakeRole(4);
        tx.Model<Role>().Create(r);
        // After its own rollback the callback returns normally, and Transaction must accept that
        // without trying to commit.
        tx.Rollback();
    });
    EXPECT_FALSE(Has(*db, 4));

    {  // a savepoint rolled back inside a committed transaction
        sql::Tx tx = db->Begin();
        Role r5 = MakeRole(5);
        tx.Model<Role>().Create(r5);
        {
            // Begin on a transaction opens a savepoint. Going out of scope undoes role 6 and
            // nothing of the outer work, so role 5 stays.
            sql::Tx inner = tx.Begin();
            Role r6 = MakeRole(6);
            inner.Model<Role>().Create(r6);
        }
        EXPECT_THROW(tx.Transaction([&](sql::Tx& inner) {
            Role r7 = MakeRole(7);
            inner.Model<Role>().Create(r7);
            throw std::runtime_error("inner");
        }),
                     std::runtime_error);
        // Shows that the outer transaction still accepts work after two undone savepoints; role 8
        // then lasts through the commit below.
        tx.Transaction([&](sql::Tx& inner) {
            Role r8 = MakeRole(8);
            inner.Model<Role>().Create(r8);
        });
        tx.Commit();
        // A finished transaction cannot be committed again.
        EXPECT_THROW(tx.Commit(), sql::Error);
    }
    EXPECT_TRUE(Has(*db, 5));
    EXPECT_FALSE(Has(*db, 6));
    EXPECT_FALSE(Has(*db, 7));
    EXPECT_TRUE(Has(*db, 8));

    // A statement error inside the transaction rolls back the earlier writes too.
    EXPECT_THROW(db->Transaction([&](sql::Tx& tx) {
        Role r = MakeRole(9);
        tx.Model<Role>().Create(r);
        Role dup = MakeRole(9);
        tx.Model<Role>().Create(dup);  // duplicate key
    }),
                 sql::Error);
    EXPECT_FALSE(Has(*db, 9));
    // Each transaction above, however it ended, must have given its session back to the pool.
    EXPECT_EQ(db->pool().stats().in_use, 0);
}

// Runs the same three statements at every log level, one that succeeds, one that fails and one
// that is slow, and compares which of them were recorded.
TEST_P(SqlTransactions, TraceLevelsAndSlowStatements) {
    auto rec = std::make_shared<sqltest::Recorder>();
    // The quarter of a second has to exceed the limit from which a statement counts as slow.
    const std::string sleep = mysql() ? "SELECT SLEEP(0.25)" : "SELECT pg_sleep(0.25)";
    struct Case {
        sql::LogLevel level;
        bool ok, failed, slow;
    };
    // Each level adds to the one before: Error brings failures, Warn slow statements, Info
    // everything else.
    const Case cases[] = {
        {sql::LogLevel::Silent, false, false, false},
        {sql::LogLevel::Error, false, true, false},
        {sql::LogLevel::Warn, false, true, true},
        {sql::LogLevel::Info, true, true, true},
    };
    for (const auto& c : cases) {
        // The recorder is shared by all four rounds, so entries from the previous level must go
        // first.
        rec->Clear();
        auto traced = Open(c.level, rec, 2);
        traced->Raw("SELECT ?", "secret-value");
        EXPECT_THROW(traced->Exec("SELECT * FROM no_such_table"), sql::Error);
        traced->Raw(sleep);
        traced->Close();
        // The recorder's lists are guarded by its mutex, and the reads below go to them directly.
        std::lock_guard lock(rec->mu);
        const bool saw_ok = std::count(rec->sql.begin(), rec->sql.end(), "SELECT ?") > 0;
        const bool saw_failed = std::count(rec->sql.begin(), rec->sql.end(), "SELECT * FROM no_such_table") > 0;
        const bool saw_slow = std::count(rec->sql.begin(), rec->sql.end(), sleep) > 0;
        EXPECT_EQ(saw_ok, c.ok) << static_cast<int>(c.level);
        EXPECT_EQ(saw_failed, c.failed) << static_cast<int>(c.level);
        EXPECT_EQ(saw_slow, c.slow) << static_cast<int>(c.level);
        for (std::size_t i = 0; i < rec->sql.size(); ++i) {
            // The two lists run in parallel: entry i of events describes statement i of sql.
            const auto& e = rec->events[i];
            EXPECT_EQ(rec->sql[i].find("secret-value"), std::string::npos);  // values never reach the log
            if (rec->sql[i] == sleep) {
                EXPECT_TRUE(e.slow);
                EXPECT_EQ(e.level, sql::LogLevel::Warn);
                EXPECT_EQ(e.rows, 1);
            }
            if (rec->sql[i] == "SELECT * FROM no_such_table") {
                EXPECT_EQ(e.level, sql::LogLevel::Error);
                // A failed statement has no row count and reports -1, which keeps it apart from
                // one that matched no rows.
                EXPECT_EQ(e.rows, -1);
            }
        }
    }
}

TEST_P(SqlTransactions, OpenFailsForBadAddress) {
    // Each dialect needs an address in its own form. Both point at port 1 of the local machine,
    // where no server may be listening.
    EXPECT_THROW(sql::Database::Open(dialect(), mysql() ? "nobody:wrong@tcp(127.0.0.1:1)/x"
                                                        : "host=127.0.0.1 port=1 user=nobody dbname=x"),
                 sql::Error);
    sql::Options bad;
    bad.table_options = "ENGINE=InnoDB; DROP TABLE x";
    EXPECT_THROW(sql::Database::Open(dialect(), "unused", bad), sql::Error);
}

}  // namespace
