/*
 * Runs the query builder against real servers: soft deletes, ordering, paging, the several ways to
 * write, raw reads and a shared connection pool. Each test migrates the table it needs, stores a
 * few rows with known values and then compares what comes back, so the expected numbers follow
 * from the rows stored at its top. Many steps build on the state left by the step before, and
 * moving one changes the counts after it. Where refusing a call matters, the trace or a later
 * count shows that nothing reached the table.
 */
#include <gtest/gtest.h>

#include <thread>

#include "integration/sql_layer/fixture.h"
#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

using testrec::Role;
using testrec::User;

SQL_LAYER_SUITE(SqlQueries);

User Named(const std::string& name) {
    User u;
    u.Username = name;
    return u;
}

std::vector<std::string> Names(const std::vector<User>& users) {
    std::vector<std::string> out;
    for (const auto& u : users) out.push_back(u.Username);
    return out;
}

std::vector<std::uint64_t> RoleIds(const std::vector<Role>& roles) {
    std::vector<std::uint64_t> out;
    for (const auto& r : roles) out.push_back(r.AuthorityId);
    return out;
}

// Starts with a, b and c. Deleting b leaves 2 visible of 3 stored; deleting c by key leaves 1
// visible; removing b physically leaves 2 stored, a and the hidden c.
TEST_P(SqlQueries, SoftDeleteHidesRowsFromReadsAndCounts) {
    sql::AutoMigrate<User>(*db);
    std::vector<User> users = {Named("a"), Named("b"), Named("c")};
    db->Model<User>().Create(users);

    EXPECT_EQ(db->Model<User>().Where("username = ?", "b").Delete(), 1u);
    EXPECT_EQ(db->Model<User>().Where("username = ?", "b").Delete(), 0u);  // already gone
    EXPECT_EQ(Names(db->Model<User>().Order("id").Find()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(db->Model<User>().Count(), 2);
    // Row a matches and b is hidden, so the filter for deleted rows is combined with the caller's
    // condition instead of being replaced by it.
    EXPECT_EQ(db->Model<User>().Where("username IN ?", std::vector<std::string>{"a", "b"}).Count(), 1);
    EXPECT_THROW(db->Model<User>().Where("username = ?", "b").First(), sql::NotFound);
    EXPECT_FALSE(db->Model<User>().Where("username = ?", "b").TryFirst().has_value());
    EXPECT_EQ(db->Model<User>().Pluck<std::string>("username").size(), 2u);
    // An update cannot reach a deleted row either.
    EXPECT_EQ(db->Model<User>().Where("username = ?", "b").Update("nick_name", "x"), 0u);

    // Unscoped drops the filter on deleted rows, which is how the row and its deletion time can
    // still be read.
    const User b = db->Model<User>().Unscoped().Where("username = ?", "b").First();
    ASSERT_TRUE(b.DeletedAt.has_value());
    EXPECT_EQ(db->Model<User>().Unscoped().Count(), 3);

    EXPECT_EQ(db->Model<User>().Delete(users[2]), 1u);  // by primary key
    EXPECT_EQ(db->Model<User>().Count(), 1);
    // With Unscoped a delete removes the row itself, even one that was soft-deleted earlier.
    EXPECT_EQ(db->Model<User>().Unscoped().Where("username = ?", "b").Delete(), 1u);  // physically
    EXPECT_EQ(db->Model<User>().Unscoped().Count(), 2);
}

// The empty table has to be queried before the roles are stored, since the first half depends on
// finding nothing.
TEST_P(SqlQueries, FirstLastAndNotFound) {
    sql::AutoMigrate<Role>(*db);
    try {
        db->Model<Role>().First();
        FAIL() << "no row, no record";
    } catch (const sql::Error& e) {
        EXPECT_TRUE(sql::IsNotFound(e));
        EXPECT_STREQ(e.what(), "record not found");
    }
    EXPECT_THROW(db->Model<Role>().Take(), sql::NotFound);

    // Other failures are not "not found".
    try {
        db->Model<User>().First();  // table never created
        FAIL();
    } catch (const sql::Error& e) {
        EXPECT_FALSE(sql::IsNotFound(e)) << e.what();
    }

    // Stored out of key order, so that First giving 10 and Last giving 30 can only come from
    // sorting by key, not from insertion order.
    for (std::uint64_t id : {30u, 10u, 20u}) {
        Role r;
        r.AuthorityId = id;
        r.AuthorityName = "r" + std::to_string(id);
        db->Model<Role>().Create(r);
    }
    EXPECT_EQ(db->Model<Role>().First().AuthorityId, 10u);
    EXPECT_EQ(db->Model<Role>().Last().AuthorityId, 30u);
    // An explicit order takes the place of the key order: by name descending r30 comes first,
    // where the key order would give 10.
    EXPECT_EQ(db->Model<Role>().Order("authority_name", sql::Dir::Desc).First().AuthorityId, 30u);
    EXPECT_EQ(db->Model<Role>().Where("authority_id > ?", 10).First().AuthorityId, 20u);
}

// With 35 roles keyed 1 to 35 and pages of 10, page 3 holds keys 21 to 30, page 4 the last five
// and page 5 nothing. Page numbers below 1 are read as page 1.
TEST_P(SqlQueries, PagingEdges) {
    sql::AutoMigrate<Role>(*db);
    std::vector<Role> roles(35);
    for (std::size_t i = 0; i < roles.size(); ++i) {
        roles[i].AuthorityId = i + 1;
        roles[i].AuthorityName = "role";
    }
    db->Model<Role>().Create(roles);

    auto page = [&](std::int64_t p, std::int64_t size) {
        return RoleIds(db->Model<Role>().Order("authority_id").Page(p, size).Find());
    };
    std::vector<std::uint64_t> want;
    for (std::uint64_t i = 21; i <= 30; ++i) want.push_back(i);
    EXPECT_EQ(page(3, 10), want);  // rows 20..29
    EXPECT_EQ(page(0, 10).front(), 1u);
    EXPECT_EQ(page(0, 10).size(), 10u);
    EXPECT_EQ(page(-2, 10).front(), 1u);
    EXPECT_EQ(page(1, 0).size(), 35u);  // pageSize 0: every row
    EXPECT_EQ(page(3, 0).size(), 35u);
    EXPECT_EQ(page(4, 10).size(), 5u);
    EXPECT_TRUE(page(5, 10).empty());
    EXPECT_EQ(db->Model<Role>().Page(3, 10).Count(), 35);  // total before paging
    // An offset without a limit skips 33 of the 35 rows. MySQL has no OFFSET without LIMIT, so the
    // builder has to supply one there.
    EXPECT_EQ(RoleIds(db->Model<Role>().Order("authority_id").Offset(33).Find()), (std::vector<std::uint64_t>{34, 35}));
}

// The column name plays the part of text taken from a request, which cannot be bound as a value
// and is therefore matched against a list.
TEST_P(SqlQueries, OrderRefusesColumnsOutsideTheAllowedList) {
    sql::AutoMigrate<User>(*db);
    std::vector<User> users = {Named("b"), Named("a"), Named("c")};
    db->Model<User>().Create(users);
    const std::string requested = "username";
    EXPECT_EQ(Names(db->Model<User>().OrderAllowed(requested, {"id", "username"}, sql::Dir::Desc).Find()),
              (std::vector<std::string>{"c", "b", "a"}));
    trace->Clear();
    // The whole string must equal a listed name: "username desc" starts with an allowed column and
    // is refused all the same, as is the empty string.
    for (const std::string bad : {"username desc", "username; DROP TABLE sys_users", "password", ""})
        EXPECT_THROW(db->Model<User>().OrderAllowed(bad, {"id", "username"}).Find(), sql::InvalidColumn) << bad;
    EXPECT_EQ(trace->Count(), 0u);  // refused before any statement
    EXPECT_EQ(db->Model<User>().Count(), 3);
}

// Follows one user through the partial, the listed and the full update, then covers the insert
// cases of Save. Later steps rely on u.ID and on the creation time kept here.
TEST_P(SqlQueries, UpdatesSaveAndMissingConditions) {
    sql::AutoMigrate<User>(*db);
    User u = Named("upd");
    u.NickName = "n1";
    u.Phone = "555";
    u.Enable = 1;
    db->Model<User>().Create(u);
    const sql::Time created = u.CreatedAt;

    // Non-zero fields only: the empty nickname and the absent phone keep what is stored.
    User change;
    change.ID = u.ID;
    change.Enable = 2;
    // The update time must be strictly later than the creation below, so the clock needs to move
    // on by more than the stored precision.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(db->Model<User>().UpdateNonZero(change), 1u);
    User now = db->Model<User>().Where("id = ?", u.ID).First();
    EXPECT_EQ(now.NickName, "n1");
    EXPECT_EQ(now.Phone, "555");
    EXPECT_EQ(now.Enable, 2);
    // u still holds the time set by Create, because the update went through the separate object
    // change.
    EXPECT_GT(now.UpdatedAt, u.UpdatedAt);
    EXPECT_EQ(now.CreatedAt, created);

    // Keys may be column names or field names, as nick_name and Phone show. Unlike UpdateNonZero,
    // a listed field is written even when empty: an empty sql::Value stores NULL.
    EXPECT_EQ(db->Model<User>().Where("id = ?", u.ID).Updates({{"nick_name", "n2"}, {"Phone", sql::Value()}}), 1u);
    now = db->Model<User>().Where("id = ?", u.ID).First();
    EXPECT_EQ(now.NickName, "n2");
    EXPECT_FALSE(now.Phone.has_value());

    // Save writes every column, keeps the creation time of a record that was not read first.
    User full;
    full.ID = u.ID;
    full.Username = "renamed";
    full.Enable = 1;
    db->Model<User>().Save(full);
    now = db->Model<User>().Where("id = ?", u.ID).First();
    EXPECT_EQ(now.Username, "renamed");
    // NickName was left empty in full, and Save writes it as such, where UpdateNonZero would have
    // kept "n2".
    EXPECT_EQ(now.NickName, "");
    EXPECT_EQ(now.CreatedAt, created);
    // Writing identical values may change nothing in the row, and that must not be mistaken for a
    // key that does not exist, which would lead to an insert.
    db->Model<User>().Save(full);  // unchanged row: no insert
    EXPECT_EQ(db->Model<User>().Count(), 1);

    User fresh = Named("fresh");
    db->Model<User>().Save(fresh);  // no key: insert
    EXPECT_NE(fresh.ID, 0u);
    User explicit_key = Named("explicit");
    explicit_key.ID = 1000;
    db->Model<User>().Save(explicit_key);  // unknown key: insert with it
    EXPECT_EQ(db->Model<User>().Where("id = ?", 1000).First().Username, "explicit");
    User after = Named("after");
    // PostgreSQL does not advance a sequence when a key is given explicitly, so without extra care
    // the next generated key would ignore 1000.
    db->Model<User>().Create(after);  // the key sequence moved past the explicit key
    EXPECT_GT(after.ID, 1000u);

    // Changing or deleting a whole table by leaving out the condition is refused.
    EXPECT_THROW(db->Model<User>().Updates({{"nick_name", "all"}}), sql::MissingWhere);
    EXPECT_THROW(db->Model<User>().Delete(), sql::MissingWhere);
    // A record whose key is zero supplies no condition, so this counts as a delete without one.
    EXPECT_THROW(db->Model<User>().Delete(User{}), sql::MissingWhere);
    EXPECT_EQ(db->Model<User>().Where("nick_name = ?", "all").Count(), 0);
}

// Keys are written back into the vector in element order, and the rows read by those keys confirm
// that each belongs to its element.
TEST_P(SqlQueries, BatchCreateAssignsKeysInOrder) {
    sql::AutoMigrate<User>(*db);
    std::vector<User> users = {Named("x"), Named("y"), Named("z")};
    users[1].NickName = "only y";
    db->Model<User>().Create(users);
    EXPECT_NE(users[0].ID, 0u);
    EXPECT_EQ(users[1].ID, users[0].ID + 1);
    EXPECT_EQ(users[2].ID, users[0].ID + 2);
    for (const auto& u : users) EXPECT_EQ(db->Model<User>().Where("id = ?", u.ID).First().Username, u.Username);
    // Defaults are applied row by row: x gets the default nickname although y, in the same batch,
    // brings its own.
    EXPECT_EQ(db->Model<User>().Where("id = ?", users[0].ID).First().NickName, "系统用户");
    EXPECT_EQ(db->Model<User>().Where("id = ?", users[1].ID).First().NickName, "only y");

    std::vector<User> none;
    try {
        db->Model<User>().Create(none);
        FAIL();
    } catch (const sql::Error& e) {
        EXPECT_STREQ(e.what(), "empty slice found");
    }
}

TEST_P(SqlQueries, RawFindMatchesColumnsByName) {
    sql::AutoMigrate<User>(*db);
    User u = Named("raw");
    u.Phone = "1";
    db->Model<User>().Create(u);
    // MySQL returns the alias as PHONE while PostgreSQL folds it to lower case, so matching must
    // ignore case. The column unknown has no field and is skipped, and ID, not selected, keeps its
    // zero.
    auto found = db->RawFind<User>("SELECT username, phone AS PHONE, 7 AS unknown FROM sys_users WHERE id = ?", u.ID);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Username, "raw");
    EXPECT_EQ(found[0].Phone, "1");
    EXPECT_EQ(found[0].ID, 0u);
}

// Eight threads write 25 roles each, 200 in all, through a pool of four sessions, so threads have
// to wait for one another.
TEST_P(SqlQueries, ConcurrentWritersShareThePool) {
    sql::AutoMigrate<Role>(*db);
    auto pooled = Open(sql::LogLevel::Silent, nullptr, 4);
    std::vector<std::thread> threads;
    // Shared by all threads, hence atomic. The threads only count, and the checks are made after
    // they have been joined.
    std::atomic<int> failures{0}, over_limit{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                try {
                    Role r;
                    // Gives each thread its own key range: thread 0 uses 1 to 25, thread 7 uses
                    // 701 to 725. Overlapping keys would show up as failures.
                    r.AuthorityId = static_cast<std::uint64_t>(t * 100 + i + 1);
                    // Five of the 25 writes per thread go through a transaction, which holds its
                    // session from begin to commit, so both ways of taking a session are mixed.
                    if (i % 5 == 0) {
                        pooled->Transaction([&](sql::Tx& tx) { tx.Model<Role>().Create(r); });
                    } else {
                        pooled->Model<Role>().Create(r);
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
                if (pooled->pool().stats().open > 4) ++over_limit;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(over_limit.load(), 0);  // never more sessions than the pool allows
    EXPECT_EQ(pooled->Model<Role>().Count(), 200);
    EXPECT_LE(pooled->pool().stats().open, 4);
    EXPECT_EQ(pooled->pool().stats().in_use, 0);
    pooled->Close();
}

}  // namespace
