// The connection pool over both servers: bounds under load, waiting, replacement of broken sessions, shutdown.
#include "platform/sql/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "servers.h"

namespace {

using drvtest::P;
using sql::Dialect;

class PoolTest : public ::testing::TestWithParam<Dialect> {
protected:
    static void SetUpTestSuite() { dbs_ = new std::map<Dialect, std::unique_ptr<drvtest::ScratchDb>>; }
    static void TearDownTestSuite() {
        delete dbs_;
        dbs_ = nullptr;
    }
    void SetUp() override {
        auto& slot = (*dbs_)[GetParam()];
        if (!slot) slot = std::make_unique<drvtest::ScratchDb>(GetParam());
        db_ = slot.get();
        admin_ = db_->Admin();
    }

    std::shared_ptr<sql::Pool> Open(sql::PoolOptions o) { return sql::Pool::Open(GetParam(), db_->dsn(), o); }

    // Sessions of the scratch database as the server counts them (the admin session is not one). Closing is
    // asynchronous on the server side, so a count that should drop is read until it does (or a few seconds pass).
    int SessionsSettled(int want) {
        int n = db_->Sessions(*admin_);
        for (int i = 0; i < 100 && n != want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            n = db_->Sessions(*admin_);
        }
        return n;
    }

    static std::map<Dialect, std::unique_ptr<drvtest::ScratchDb>>* dbs_;
    drvtest::ScratchDb* db_ = nullptr;
    std::unique_ptr<sql::Connection> admin_;
};

std::map<Dialect, std::unique_ptr<drvtest::ScratchDb>>* PoolTest::dbs_ = nullptr;

TEST_P(PoolTest, OpenFailsAtOnceOnABadPassword) {
    EXPECT_THROW(sql::Pool::Open(GetParam(), db_->bad_password_dsn(), {}), sql::ConnectionError);
}

TEST_P(PoolTest, SixtyFourThreadsShareEightConnections) {
    sql::PoolOptions o;
    o.max_open = 8;
    o.max_idle = 8;
    auto pool = Open(o);
    std::mutex admin_mu;
    struct Peaks {
        std::atomic<int> failures{0}, wrong{0}, open{0}, in_use{0}, server{0};
    };
    auto raise = [](std::atomic<int>& peak, int v) {
        for (int cur = peak; v > cur && !peak.compare_exchange_weak(cur, v);) {
        }
    };
    auto hammer = [&](Peaks& p, bool sample_server) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 64; ++t) {
            threads.emplace_back([&, t] {
                for (int k = 0; k < 25; ++k) {
                    try {
                        auto lease = pool->Acquire();
                        auto st = pool->stats();
                        raise(p.open, st.open);
                        raise(p.in_use, st.in_use);
                        auto rows = lease->Query("SELECT ? * 2", P(std::int64_t(t * 1000 + k)));
                        if (*rows.i64(0, 0) != (t * 1000 + k) * 2) ++p.wrong;
                        if (sample_server && k % 5 == 0 && t % 8 == 0) {
                            // The server's own count, taken while the pool is busy.
                            std::lock_guard lock(admin_mu);
                            raise(p.server, db_->Sessions(*admin_));
                        }
                    } catch (const std::exception& e) {
                        ++p.failures;
                        ADD_FAILURE() << e.what();
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    };

    // Phase 1: every connection may stay idle, so none closes during the run and the server's count is exact.
    Peaks steady;
    hammer(steady, true);
    EXPECT_EQ(steady.failures, 0);
    EXPECT_EQ(steady.wrong, 0);
    EXPECT_LE(steady.open, 8);
    EXPECT_LE(steady.in_use, 8);
    EXPECT_LE(steady.server, 8);
    EXPECT_GE(steady.server, 1);

    // Phase 2: few idle slots, so connections are closed and opened again all the time.
    pool->SetMaxIdle(2);
    Peaks churn;
    hammer(churn, false);
    EXPECT_EQ(churn.failures, 0);
    EXPECT_EQ(churn.wrong, 0);
    EXPECT_LE(churn.open, 8);
    EXPECT_LE(churn.in_use, 8);

    auto st = pool->stats();
    EXPECT_EQ(st.in_use, 0);
    EXPECT_LE(st.idle, 2);
    EXPECT_EQ(st.open, st.idle);                   // nothing leaked: every open connection is back and idle
    EXPECT_EQ(SessionsSettled(st.open), st.open);  // the server agrees

    pool->Close();
    EXPECT_THROW(pool->Acquire(), sql::Error);
    EXPECT_EQ(pool->stats().open, 0);
    EXPECT_EQ(SessionsSettled(0), 0);
}

TEST_P(PoolTest, AcquireTimesOutWhenNothingComesBack) {
    sql::PoolOptions o;
    o.max_open = 1;
    o.acquire_timeout = std::chrono::milliseconds(300);
    auto pool = Open(o);
    auto held = pool->Acquire();
    try {
        pool->Acquire();
        FAIL() << "a second connection was handed out past max_open";
    } catch (const sql::Error& e) {
        EXPECT_NE(std::string(e.what()).find("pool exhausted"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pool->stats().open, 1);
    EXPECT_EQ(pool->stats().in_use, 1);
}

TEST_P(PoolTest, WaiterGetsTheReturnedConnection) {
    sql::PoolOptions o;
    o.max_open = 1;
    auto pool = Open(o);
    auto held = std::make_unique<sql::Lease>(pool->Acquire());
    std::int64_t first = drvtest::SessionId(**held);
    std::atomic<std::int64_t> second{0};
    std::thread waiter([&] {
        auto lease = pool->Acquire();
        second = drvtest::SessionId(*lease);
    });
    // Hand the connection back once the waiter is blocked in Acquire (a pool that let it through fails below).
    for (int i = 0; i < 10000 && pool->stats().waits == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held.reset();
    waiter.join();
    EXPECT_EQ(second, first);  // the same session, handed over
    EXPECT_EQ(pool->stats().waits, 1u);
    EXPECT_EQ(pool->stats().open, 1);
}

TEST_P(PoolTest, DiscardedBrokenConnectionIsReplaced) {
    sql::PoolOptions o;
    o.max_open = 2;
    o.max_idle = 2;
    auto pool = Open(o);
    std::int64_t killed = 0;
    {
        auto lease = pool->Acquire();
        killed = drvtest::SessionId(*lease);
        db_->Kill(*admin_, killed);
        try {
            lease->Query("SELECT 1");
            FAIL() << "query on a killed session succeeded";
        } catch (const sql::ConnectionError&) {
            lease.discard();
        }
    }
    EXPECT_EQ(pool->stats().open, 0);
    auto lease = pool->Acquire();
    EXPECT_NE(drvtest::SessionId(*lease), killed);
    EXPECT_EQ(*lease->Query("SELECT ?", P(7)).i64(0, 0), 7);
}

TEST_P(PoolTest, BrokenConnectionIsDroppedEvenWithoutDiscard) {
    auto pool = Open({});
    {
        auto lease = pool->Acquire();
        db_->Kill(*admin_, drvtest::SessionId(*lease));
        EXPECT_THROW(lease->Query("SELECT 1"), sql::ConnectionError);
    }
    EXPECT_EQ(pool->stats().idle, 0);
    auto lease = pool->Acquire();
    EXPECT_EQ(*lease->Query("SELECT 1").i64(0, 0), 1);
}

TEST_P(PoolTest, IdleConnectionKilledByTheServerIsReplacedOnAcquire) {
    sql::PoolOptions o;
    o.ping_after_idle = std::chrono::milliseconds(0);  // check every idle connection before handing it out
    auto pool = Open(o);
    std::int64_t id = 0;
    {
        auto lease = pool->Acquire();
        id = drvtest::SessionId(*lease);
    }
    db_->Kill(*admin_, id);
    SessionsSettled(0);
    auto lease = pool->Acquire();  // no error reaches the caller
    EXPECT_NE(drvtest::SessionId(*lease), id);
    EXPECT_EQ(pool->stats().open, 1);
}

TEST_P(PoolTest, LimitsCanChangeWhileRunning) {
    sql::PoolOptions o;
    o.max_open = 4;
    o.max_idle = 4;
    auto pool = Open(o);
    {
        std::vector<sql::Lease> leases;
        for (int i = 0; i < 4; ++i) leases.push_back(pool->Acquire());
        EXPECT_EQ(pool->stats().open, 4);
        pool->SetMaxOpen(2);
    }
    // Returned connections above the new limit are closed, not kept.
    EXPECT_EQ(pool->stats().open, 2);
    EXPECT_EQ(pool->stats().idle, 2);
    pool->SetMaxIdle(0);
    EXPECT_EQ(pool->stats().open, 0);
    auto lease = pool->Acquire();
    EXPECT_EQ(*lease->Query("SELECT 3").i64(0, 0), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, PoolTest, ::testing::Values(Dialect::MySQL, Dialect::Postgres),
                         [](const auto& info) { return info.param == Dialect::MySQL ? "MySQL" : "Postgres"; });

}  // namespace
