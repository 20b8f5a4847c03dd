// The access rules in a real table, on MariaDB and PostgreSQL: the table and its unique index, batches written all
// or none, removals by field, and engines that read back what another wrote.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "integration/sql_layer/fixture.h"
#include "platform/policy/enforcer.h"
#include "platform/policy/sql_adapter.h"
#include "platform/sql/migrator.h"

namespace {

using policy::Rule;

// The tests below take db, trace and mysql() from this fixture. The expected values branch on
// mysql() wherever the two servers differ.
SQL_LAYER_SUITE(PolicyStore);

const std::string kTable = "casbin_rule";

// Counts with SQL and not through the engine, so it shows what is stored. The default condition
// holds for every row, which lets one query text serve with and without a filter. A count without
// a value becomes -1, which no test expects.
std::int64_t Count(sql::Database& db, const std::string& where = "1=1") {
    auto rows = db.Raw("SELECT count(*) FROM " + db.Ident(kTable) + " WHERE " + where);
    return rows.i64(0, 0).value_or(-1);
}

// Gives "name type" texts in table order. MariaDB's column_type already contains the length, as in
// varchar(100). PostgreSQL keeps it in a separate column, so the query joins the two: character
// varying and 100 become character varying(100), while bigint has no character length and stays
// bare.
std::vector<std::string> ColumnTypes(sql::Database& db, bool mysql) {
    auto rows = db.Raw(mysql ? "SELECT column_name, column_type FROM information_schema.columns WHERE table_schema = "
                               "DATABASE() AND table_name = ? ORDER BY ordinal_position"
                             : "SELECT column_name, CASE WHEN character_maximum_length IS NULL THEN data_type ELSE "
                               "data_type || '(' || character_maximum_length || ')' END FROM "
                               "information_schema.columns WHERE table_schema = current_schema() AND table_name = ? "
                               "ORDER BY ordinal_position",
                       kTable);
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(*rows.text(r, 0) + " " + *rows.text(r, 1));
    return out;
}

// The columns of the unique index, in index order.
std::vector<std::string> UniqueIndexColumns(sql::Database& db, bool mysql, const std::string& index) {
    // MariaDB numbers the columns of an index in seq_in_index. PostgreSQL keeps the table's column
    // numbers in indkey, and the join that turns them into names has no order of its own, so the
    // position of each number inside indkey restores it. An index that is absent or not unique
    // gives an empty list on both.
    auto rows = mysql ? db.Raw(
                            "SELECT column_name FROM information_schema.statistics WHERE table_schema = DATABASE() "
                            "AND table_name = ? AND index_name = ? AND non_unique = 0 ORDER BY seq_in_index",
                            kTable, index)
                      : db.Raw(
                            "SELECT a.attname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN "
                            "pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE "
                            "c.relname = ? AND i.indisunique ORDER BY array_position(i.indkey::int2[], a.attnum)",
                            index);
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(*rows.text(r, 0));
    return out;
}

// Each call builds a new engine with an adapter of its own, so two engines in one test have only
// the table in common.
std::unique_ptr<policy::Enforcer> Engine(const std::shared_ptr<sql::Database>& db) {
    return std::make_unique<policy::Enforcer>(std::make_shared<policy::SqlAdapter>(db, kTable));
}

TEST_P(PolicyStore, CreatesTheTableAndItsUniqueIndexOnce) {
    EXPECT_FALSE(sql::HasTable(*db, kTable));
    // Constructing the adapter is enough to create the table; the test makes no separate call for
    // it.
    policy::SqlAdapter adapter(db, kTable);
    ASSERT_TRUE(sql::HasTable(*db, kTable));
    const std::vector<std::string> want_mysql = {
        "id bigint(20) unsigned", "ptype varchar(100)", "v0 varchar(100)", "v1 varchar(100)", "v2 varchar(100)",
        "v3 varchar(100)",        "v4 varchar(100)",    "v5 varchar(100)", "v6 varchar(25)",  "v7 varchar(25)"};
    // PostgreSQL has no unsigned integers, so the id is a plain bigint here.
    const std::vector<std::string> want_pg = {"id bigint",
                                              "ptype character varying(100)",
                                              "v0 character varying(100)",
                                              "v1 character varying(100)",
                                              "v2 character varying(100)",
                                              "v3 character varying(100)",
                                              "v4 character varying(100)",
                                              "v5 character varying(100)",
                                              "v6 character varying(25)",
                                              "v7 character varying(25)"};
    EXPECT_EQ(ColumnTypes(*db, mysql()), mysql() ? want_mysql : want_pg);
    // The index covers all nine text columns and leaves out the id, so two rows clash only when
    // every field is equal.
    const std::vector<std::string> index = {"ptype", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"};
    EXPECT_EQ(UniqueIndexColumns(*db, mysql(), "idx_casbin_rule"), index);

    // The key is generated.
    db->Exec("INSERT INTO " + db->Ident(kTable) + " (ptype, v0) VALUES ('p', 'a'), ('p', 'b')");
    // The insert names no id, so two different ascending ids can only have come from the database.
    auto ids = db->Raw("SELECT id FROM " + db->Ident(kTable) + " ORDER BY id");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_LT(*ids.u64(0, 0), *ids.u64(1, 0));

    // Again: nothing to create.
    trace->Clear();
    // The trace was cleared just before, so only statements of this second call are counted. Zero
    // DDL means that it found both the table and the index in place.
    policy::SqlAdapter::EnsureTable(*db, kTable);
    EXPECT_EQ(trace->Ddl(), 0u);
}

TEST_P(PolicyStore, AddsTheIndexToATableThatLacksIt) {
    db->Exec("CREATE TABLE " + db->Ident(kTable) +
             " (id bigint NOT NULL, ptype varchar(100), v0 varchar(100), v1 "
             "varchar(100), v2 varchar(100), v3 varchar(100), v4 varchar(100), v5 varchar(100), v6 varchar(25), v7 "
             "varchar(25), PRIMARY KEY (id))");
    // The table is already there, so a check for the table alone would stop too early. The nine
    // columns found below show that the index is looked for separately.
    policy::SqlAdapter::EnsureTable(*db, kTable);
    EXPECT_EQ(UniqueIndexColumns(*db, mysql(), "idx_casbin_rule").size(), 9u);
}

TEST_P(PolicyStore, BatchesAreWrittenAllOrNone) {
    auto engine = Engine(db);
    ASSERT_TRUE(engine->AddPolicies({{"888", "/api/createApi", "POST"}, {"888", "/user/:id", "GET"}}));
    struct Case {
        const char* name;
        std::vector<Rule> batch;
    };
    // Three batches begin with the valid new rule for /new, so a write that stopped halfway would
    // raise the count from 2 to 3. The last batch is a single rule whose eighth field, v7, has 26
    // characters for a column of 25.
    const std::vector<Case> cases = {
        {"empty batch", {}},
        {"a rule that exists", {{"9", "/new", "GET"}, {"888", "/user/:id", "GET"}}},
        {"the same rule twice", {{"9", "/new", "GET"}, {"9", "/new", "GET"}}},
        {"a path longer than its column", {{"9", "/new", "GET"}, {"9", "/" + std::string(100, 'p'), "GET"}}},
        {"an eighth field longer than its column", {{"9", "/new", "GET", "", "", "", "", std::string(26, 'x')}}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(engine->AddPolicies(c.batch)) << c.name;
        // Table and engine must both stay at two rules; a change in only one of them would make
        // decisions differ after the next load.
        EXPECT_EQ(Count(*db), 2) << c.name;
        EXPECT_EQ(engine->GetPolicy().size(), 2u) << c.name;
    }
    // 100 characters fit, whatever their byte length.
    std::string hundred = "/" + std::string(49, 'p');
    // These two bytes are one character in UTF-8. A slash, 49 letters and 50 of these make 100
    // characters but 150 bytes, so a limit counted in bytes would refuse the path.
    for (int i = 0; i < 50; ++i) hundred += "\xc3\xa9";
    EXPECT_TRUE(engine->AddPolicies({{"9", hundred, "GET"}}));
    EXPECT_TRUE(engine->Enforce("9", hundred, "GET"));
    // The store has the last word: MariaDB's default collation compares without case, so its unique index
    // refuses a rule that differs only in case; PostgreSQL takes it.
    EXPECT_EQ(engine->AddPolicy({"888", "/API/CREATEAPI", "POST"}), !mysql());
    // The two rules from the start and the long path make 3. PostgreSQL also stores the upper-case
    // rule, which makes 4.
    EXPECT_EQ(Count(*db), mysql() ? 3 : 4);
}

TEST_P(PolicyStore, TheStoreRefusesWholeLargeBatches) {
    // Past one INSERT statement's rows, with the clash in the last statement: the first statements roll back.
    policy::SqlAdapter adapter(db, kTable);
    // This is the rule the loop below builds for i = 1199, its last one, so the other 1199 rules
    // are new.
    adapter.AddPolicies({{"1", "/p/1199", "GET"}});
    std::vector<Rule> batch;
    for (int i = 0; i < 1200; ++i) batch.push_back({"1", "/p/" + std::to_string(i), "GET"});
    // The adapter reports a refusal by throwing, while the engine over it answers its caller with
    // false.
    EXPECT_THROW(adapter.AddPolicies(batch), policy::Refused);
    EXPECT_EQ(Count(*db), 1);
    // Without the clashing rule 1199 are left, and together with the row already stored they make
    // 1200.
    batch.pop_back();
    adapter.AddPolicies(batch);
    EXPECT_EQ(Count(*db), 1200);
    EXPECT_THROW(adapter.AddPolicies({}), policy::Refused);
}

TEST_P(PolicyStore, UnusedFieldsAreEmptyTexts) {
    auto engine = Engine(db);
    ASSERT_TRUE(engine->AddPolicy({"888", "/a", "GET"}));
    // The empty texts matter for the unique index: both servers treat NULLs in such an index as
    // different from each other, so a rule with NULL in its unused fields could be stored twice.
    EXPECT_EQ(Count(*db, "ptype = 'p' AND v3 = '' AND v4 = '' AND v5 = '' AND v6 = '' AND v7 = ''"), 1);
}

TEST_P(PolicyStore, RemovesByFieldIndexAndLeavesOtherRowTypes) {
    auto engine = Engine(db);
    // Role 8881 begins with the text 888, so a filter that compared prefixes instead of whole
    // values would remove its rows as well.
    ASSERT_TRUE(engine->AddPolicies({{"888", "/api/createApi", "POST"},
                                     {"888", "/api/deleteApi", "POST"},
                                     {"8881", "/api/createApi", "POST"},
                                     {"8881", "/api/createApi", "GET"}}));
    // A grouping row is not the engine's: never loaded, never removed.
    db->Exec("INSERT INTO " + db->Ident(kTable) +
             " (ptype, v0, v1, v2, v3, v4, v5, v6, v7) VALUES ('g', '888', '8881', '', '', '', '', '', '')");

    EXPECT_TRUE(engine->RemoveFilteredPolicy(1, {"/api/createApi", "POST"}));
    EXPECT_EQ(Count(*db, "v1 = '/api/createApi' AND v2 = 'POST'"), 0);
    // Four rules and the grouping row made five. POST /api/createApi went for both roles, which
    // leaves three.
    EXPECT_EQ(Count(*db), 3);
    EXPECT_FALSE(engine->Enforce("8881", "/api/createApi", "POST"));
    EXPECT_TRUE(engine->Enforce("8881", "/api/createApi", "GET"));

    EXPECT_TRUE(engine->RemoveFilteredPolicy(0, {"888"}));
    EXPECT_EQ(Count(*db, "ptype = 'p' AND v0 = '888'"), 0);
    // The grouping row also has 888 in v0, so only a condition on ptype can have spared it.
    EXPECT_EQ(Count(*db, "ptype = 'g'"), 1);
    // Nothing is left to match, and a removal that finds no rule reports false.
    EXPECT_FALSE(engine->RemoveFilteredPolicy(0, {"888"}));
    EXPECT_EQ(engine->GetPolicy(), (std::vector<Rule>{{"8881", "/api/createApi", "GET"}}));
}

TEST_P(PolicyStore, ANewEngineReadsWhatAnotherWrote) {
    auto first = Engine(db);
    // The paths are not added in alphabetical order, so the equal lists below show that a new
    // engine gets the rules in the order they were written.
    ASSERT_TRUE(first->AddPolicies({{"888", "/b", "GET"}, {"888", "/a/:id", "GET"}}));
    ASSERT_TRUE(first->AddPolicies({{"9528", "/c/*", "PUT"}, {"888", "/0", "POST"}}));
    ASSERT_TRUE(first->RemoveFilteredPolicy(0, {"888", "/b"}));
    auto second = Engine(db);
    EXPECT_EQ(second->GetPolicy(), first->GetPolicy());
    // The rule of 9528 was stored between these two. Filtering drops it and keeps the order of the
    // rest.
    EXPECT_EQ(second->GetFilteredPolicy(0, {"888"}),
              (std::vector<Rule>{{"888", "/a/:id", "GET"}, {"888", "/0", "POST"}}));
    EXPECT_TRUE(second->Enforce("888", "/a/1", "GET"));
    EXPECT_TRUE(second->Enforce("9528", "/c/d/e", "PUT"));
    EXPECT_FALSE(second->Enforce("888", "/b", "GET"));
}

TEST_P(PolicyStore, ARuleChangeIsSeenByTheNextDecision) {
    auto engine = Engine(db);
    // The same question is put before the rule exists, while it does and after its removal, so an
    // answer remembered from an earlier call would show as a wrong one.
    EXPECT_FALSE(engine->Enforce("888", "/user/5", "GET"));
    ASSERT_TRUE(engine->AddPolicy({"888", "/user/:id", "GET"}));
    EXPECT_TRUE(engine->Enforce("888", "/user/5", "GET"));
    ASSERT_TRUE(engine->RemoveFilteredPolicy(0, {"888"}));
    EXPECT_FALSE(engine->Enforce("888", "/user/5", "GET"));
}

}  // namespace
