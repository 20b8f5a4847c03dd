// Two things the fast path must not lose: a MySQL read that outlives the DSN's read time-out still fails (and
// drops the session), and the pool gives a thread back the connection it returned last.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/sql/driver.h"
#include "servers.h"

namespace {

using sql::Dialect;

TEST(MySQLReadTimeout, AReadOutlivingTheTimeoutFailsAndBreaksTheSession) {
    drvtest::ScratchDb db(Dialect::MySQL);
    // Both ways a statement reaches the server: prepared (SELECT) and plain text (DO, no parameters).
    for (const char* slow : {"SELECT SLEEP(4)", "DO SLEEP(4)"}) {
        SCOPED_TRACE(slow);
        auto conn = sql::ConnectMySQL(db.dsn() + "&readTimeout=1s");
        // A statement that answers in time is unaffected by the short time-out.
        EXPECT_EQ(*conn->Query("SELECT 7").i64(0, 0), 7);
        try {
            conn->Query(slow);
            ADD_FAILURE() << "the statement outlived the read time-out without an error";
        } catch (const sql::ConnectionError& e) {
            EXPECT_EQ(std::string(e.what()), "Lost connection to server during query");
            EXPECT_EQ(e.sqlstate(), "HY000");
        }
        EXPECT_TRUE(conn->broken());
        EXPECT_THROW(conn->Query("SELECT 1"), sql::ConnectionError);
    }
}

class PoolReuse : public ::testing::TestWithParam<Dialect> {};

TEST_P(PoolReuse, AThreadGetsBackTheConnectionItReturnedLast) {
    drvtest::ScratchDb db(GetParam());
    sql::PoolOptions o;
    o.max_open = 4;
    o.max_idle = 4;
    auto pool = sql::Pool::Open(GetParam(), db.dsn(), o);
    sql::Lease mine = pool->Acquire();
    sql::Lease other = pool->Acquire();
    const std::int64_t my_session = drvtest::SessionId(*mine);
    const std::int64_t other_session = drvtest::SessionId(*other);
    ASSERT_NE(my_session, other_session);

    mine = sql::Lease();  // this thread returns its connection first ...
    std::thread([lease = std::move(other)]() mutable { lease = sql::Lease(); }).join();  // ... another one after it
    ASSERT_EQ(pool->stats().idle, 2);

    // The most recently returned connection is the other thread's; this thread still gets its own.
    sql::Lease again = pool->Acquire();
    EXPECT_EQ(drvtest::SessionId(*again), my_session);
    // A thread that returned nothing to this pool gets the most recently returned one.
    std::int64_t fresh_thread_session = 0;
    std::thread([&] { fresh_thread_session = drvtest::SessionId(*pool->Acquire()); }).join();
    EXPECT_EQ(fresh_thread_session, other_session);
    EXPECT_EQ(pool->stats().open, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, PoolReuse, ::testing::Values(Dialect::MySQL, Dialect::Postgres),
                         [](const auto& info) { return info.param == Dialect::MySQL ? "MySQL" : "Postgres"; });

}  // namespace
