// The lookups of the tenant records against real rows on MariaDB and PostgreSQL: first/all/any semantics, "not found"
// versus other failures, soft-deleted rows invisible everywhere, the tenant tree, and a missing database alias.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "initialize/table_registry.h"
#include "integration/tenant_records/tenant_fixture.h"
#include "platform/binding/json.h"
#include "service/customer/email_service.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/user_schema_service.h"
#include "service/customer/user_service.h"
#include "service/customer/user_token_service.h"
#include "service/user/role_privilege_service.h"

namespace {

using model::customer::RoleAssign;
using model::customer::VarnokUser;
using service::customer::UserService;
using sql::Dialect;

// Runs against both dialects, with a new scratch database for each test. SetUp creates the tables
// directly through db, then registers db in the process-wide list, which is where the services
// find it on each call. Tests reach rows through the services and use db itself for raw checks
// that must bypass them.
class TenantLookups : public ::testing::TestWithParam<Dialect> {
protected:
    void SetUp() override {
        initialize::MigrateTenantTables(*db);
        tenanttest::InstallTenantDb(db);
    }
    // The list outlives the test, so it is emptied here; otherwise it would go on naming a
    // database that the destructor of scratch drops.
    void TearDown() override { global::SetDatabaseList({}); }

    // Creates an account and returns it with its generated ID. A pid of 0 makes a main account,
    // with MainUser 1; another pid makes a sub-account of that row, with MainUser 0. Failures are
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    VarnokUser Add(const std::string& name, const std::string& tag, std::int64_t pid, const std::string& email = "") {
        VarnokUser u;
        u.Name = name;
        u.UserTag = tag;
        u.Pid = pid;
        u.MainUser = pid == 0 ? 1 : 0;
        u.Email = email;
        // Tag and name both go into the DSN, so accounts of one tenant still differ: alice and bob
        // in t1 get t1_alice and t1_bob. The lookup by DSN relies on this to find exactly one row.
        u.PgDsn = "postgres://" + tag + "_" + name + ":pw@127.0.0.1:5432/" + tag + "?sslmode=disable";
        u.DbUser = tag + "_" + name;
        auto r = users.CreateVarnokUser(u);
        EXPECT_TRUE(r) << r.error().message;
        // The create call writes the new ID back into its argument. Callers pass that ID on as the
        // Pid of sub-accounts, so a zero here would turn those into main accounts.
        EXPECT_NE(u.ID, 0u);
        return u;
    }

    // Declared before db because db is opened from it. Destruction runs in reverse, so this
    // fixture lets go of db before scratch drops the database.
    tenanttest::ScratchDb scratch{GetParam()};
    std::shared_ptr<sql::Database> db = scratch.Open();
    UserService users{global::Facilities()};
};

INSTANTIATE_TEST_SUITE_P(Servers, TenantLookups, ::testing::Values(Dialect::MySQL, Dialect::Postgres),
                         tenanttest::ServerName);

std::vector<std::string> Names(const std::vector<VarnokUser>& v) {
    std::vector<std::string> out;
    for (const auto& u : v) out.push_back(u.Name);
    return out;
}

// Alice and bob share tag t1, while carol is the sole account of t2. Once she is deleted, a lookup
// by t2 has no live row to fall back on.
TEST_P(TenantLookups, AccountLookupsSeeOnlyLiveRows) {
    const VarnokUser alice = Add("alice", "t1", 0, "alice@example.com");
    const VarnokUser bob = Add("bob", "t1", alice.ID, "bob@example.com");
    const VarnokUser carol = Add("carol", "t2", 0, "carol@example.com");
    ASSERT_TRUE(users.DeleteVarnokUser(carol));

    auto byId = users.GetVarnokUser(bob.ID);
    ASSERT_TRUE(byId) << byId.error().message;
    EXPECT_EQ(byId->Name, "bob");
    EXPECT_EQ(byId->Pid, static_cast<std::int64_t>(alice.ID));

    // Absent rows, soft-deleted ones included, are "record not found" and marked as such.
    for (auto r : {users.GetVarnokUser(carol.ID), users.GetVarnokUser(987654), users.GetVarnokByCustomerTag("t2"),
                   users.GetVarnokByCustomerIdentifier(carol.PgDsn), users.GetUserByEmail("carol@example.com")}) {
        // Four of the five results match carol's soft-deleted row, by id, tag, DSN and email;
        // 987654 is an id that no row ever had. Both kinds must look the same to the caller.
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.not_found());
        EXPECT_EQ(r.error().message, "record not found");
    }

    auto byDsn = users.GetVarnokByCustomerIdentifier(bob.PgDsn);
    ASSERT_TRUE(byDsn);
    EXPECT_EQ(byDsn->ID, bob.ID);
    auto byTag = users.GetVarnokByCustomerTag("t1");  // first by id
    ASSERT_TRUE(byTag);
    // Two live rows carry t1. Alice was inserted before bob, so hers is the lower id.
    EXPECT_EQ(byTag->ID, alice.ID);
    auto byEmail = users.GetUserByEmail("bob@example.com");
    ASSERT_TRUE(byEmail);
    EXPECT_EQ(byEmail->ID, bob.ID);

    auto all = users.GetAllVarnokByCustomerTag("t1");
    ASSERT_TRUE(all);
    EXPECT_THAT(Names(*all), testing::UnorderedElementsAre("alice", "bob"));
    // A list lookup without matches succeeds with an empty vector, whereas the single-row lookup
    // for the same tag above fails with not_found.
    auto none = users.GetAllVarnokByCustomerTag("t2");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // The user-name check answers a record with id 0 rather than an error.
    auto taken = users.GetAllVarnokByUserName("alice");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->ID, alice.ID);
    // The name carol belongs to a soft-deleted row and nobody was never used. Both count as free,
    // so a caller must test the ID and not just success.
    for (const char* free_name : {"carol", "nobody"}) {
        auto r = users.GetAllVarnokByUserName(free_name);
        ASSERT_TRUE(r) << free_name;
        EXPECT_EQ(r->ID, 0u) << free_name;
    }
}

TEST_P(TenantLookups, UpdateAndDeleteOfAccounts) {
    VarnokUser alice = Add("alice", "t1", 0, "alice@example.com");
    alice.MaxConnects = 2000;
    alice.Email.clear();  // a full save writes empty fields too
    ASSERT_TRUE(users.UpdateUser(alice));
    auto again = users.GetVarnokUser(alice.ID);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->MaxConnects, 2000);
    EXPECT_EQ(again->Email, "");

    ASSERT_TRUE(users.DeleteVarnokUser(alice));
    // The first delete has already hidden the row, so the second finds no live one and reports
    // absence instead of succeeding silently.
    auto twice = users.DeleteVarnokUser(alice);
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.not_found());
    // Soft delete: the row stays with its deletion time.
    EXPECT_EQ(db->Raw("SELECT count(*) FROM varnok_user WHERE deleted_at IS NOT NULL").i64(0, 0), 1);
}

// Of the seven accounts created, the tree should show two tenants: a with a1 and a2, and d with
// nobody. The others drop out for different reasons: a1x sits one level too deep, gone is a
// deleted sub-account and x is a deleted main account.
TEST_P(TenantLookups, TenantTreeHasTwoLevelsAndSkipsDeletedAccounts) {
    const VarnokUser a = Add("a", "t1", 0);
    const VarnokUser a1 = Add("a1", "t1", a.ID);
    const VarnokUser a2 = Add("a2", "t1", a.ID);
    Add("a1x", "t1", a1.ID);  // a sub-account of a sub-account is not attached anywhere
    const VarnokUser gone = Add("gone", "t1", a.ID);
    const VarnokUser d = Add("d", "t3", 0);
    const VarnokUser deleted_main = Add("x", "t4", 0);
    ASSERT_TRUE(users.DeleteVarnokUser(gone));
    ASSERT_TRUE(users.DeleteVarnokUser(deleted_main));

    auto tree = users.GetUserRealtionShip();
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_FALSE(tree->error.has_value());
    ASSERT_EQ(tree->tenants.size(), 2u);
    // Indexes the tenants by name, so the test does not depend on their order. The pointers refer
    // to elements of tree->tenants, which must stay unchanged while the map is in use.
    std::map<std::string, const VarnokUser*> by_name;
    for (const auto& t : tree->tenants) by_name[t.Name] = &t;
    // Checked before the map is indexed, because by_name["a"] on a missing key would insert a null
    // pointer that the next line dereferences.
    ASSERT_TRUE(by_name.count("a") && by_name.count("d"));
    ASSERT_TRUE(by_name["a"]->Children.has_value());
    EXPECT_THAT(Names(*by_name["a"]->Children), testing::UnorderedElementsAre("a1", "a2"));
    // Unset children on a1 also prove that a1x was not attached below it.
    for (const auto& child : *by_name["a"]->Children) EXPECT_FALSE(child.Children.has_value());

    // In JSON a tenant without sub-accounts carries an empty list; an account read alone carries none.
    nlohmann::ordered_json jd = binding::ToJson(*by_name["d"]);
    EXPECT_EQ(jd["Children"], nlohmann::ordered_json::array());
    auto single = users.GetVarnokUser(d.ID);
    ASSERT_TRUE(single);
    nlohmann::ordered_json js = binding::ToJson(*single);
    EXPECT_TRUE(js["Children"].is_null());
    // An ordered_json keeps its keys in insertion order, so begin() is the first field written.
    // With the default json type the keys would be sorted instead.
    EXPECT_EQ(js.begin().key(), "ID");
    EXPECT_FALSE(js.contains("DeletedAt"));
    EXPECT_EQ(js["max_connects"], 0);
    EXPECT_EQ(js["pgDsn"], d.PgDsn);
    (void)a2;
}

TEST_P(TenantLookups, NewestCodeOfAnAddress) {
    service::customer::EmailService emails{global::Facilities()};
    auto none = emails.GetVarnokEmailByEmail("x@example.com");
    ASSERT_TRUE(none);
    // An address without a code gives a successful result holding an empty record, as the
    // user-name check does, and not a not_found failure.
    EXPECT_EQ(none->ID, 0u);
    EXPECT_EQ(none->Code, "");
    for (const char* code : {"111111", "222222"}) {
        model::customer::VarnokEmail e;
        e.Email = "x@example.com";
        e.Code = code;
        ASSERT_TRUE(emails.CreateEmail(e));
    }
    // This code is the newest row of the whole table but belongs to another address. A lookup that
    // ignored the address would return 333333 instead of 222222.
    model::customer::VarnokEmail other;
    other.Email = "y@example.com";
    other.Code = "333333";
    ASSERT_TRUE(emails.CreateEmail(other));
    auto newest = emails.GetVarnokEmailByEmail("x@example.com");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->Code, "222222");
}

TEST_P(TenantLookups, CustomerTokensAndSchemas) {
    service::customer::UserTokenService tokens{global::Facilities()};
    for (const char* account : {"111", "222"}) {
        model::customer::UserToken t;
        t.CustomerAwsAccountId = account;
        t.CustomerIdentifier = "cust-1";
        t.ProductCode = "prod";
        ASSERT_TRUE(tokens.CreateUserToken(t));
    }
    // Two tokens share cust-1 and the earlier one, 111, is expected. This is the reverse of the
    // email codes, where the latest row wins.
    auto first = tokens.GetVarnokAwsUserTokenByidentifier("cust-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->CustomerAwsAccountId, "111");
    EXPECT_TRUE(tokens.GetVarnokAwsUserTokenByidentifier("cust-2").not_found());

    service::customer::UserSchemaService schemas{global::Facilities()};
    model::customer::UserSchema s;
    s.SchemaName = "sales";
    s.Uid = 40000;         // beyond a small integer
    s.Oid = 4000000000LL;  // object ids are unsigned 32-bit
    s.Role = 1;
    ASSERT_TRUE(schemas.CreateUserSchema(s));
    // The oid comes first and the uid second, and both must match: the same oid with uid 40001
    // finds nothing. The oid 4000000000 exceeds 2147483647, the signed 32-bit maximum, so it would
    // not survive a narrower integer on the way.
    auto found = schemas.GetUserSchemaOid(4000000000LL, 40000);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->SchemaName, "sales");
    EXPECT_EQ(found->Role, 1);
    EXPECT_TRUE(schemas.GetUserSchemaOid(4000000000LL, 40001).not_found());
}

TEST_P(TenantLookups, RoleAssignmentsByUser) {
    service::customer::RoleAssignService assigns{global::Facilities()};
    RoleAssign a;
    a.UserId = 5;
    a.RoleId = 2;
    a.ValidPeriod = "permanent";
    a.ApplyAllCluster = true;
    a.AffectedClusters = "1,2";
    ASSERT_TRUE(assigns.CreateRoleAssign(a));

    auto got = assigns.GetRoleAssignUid(5);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->RoleId, 2);
    nlohmann::ordered_json j = binding::ToJson(*got);
    // The JSON key is this entire string, not just its last part. Clients see it as it stands, so
    // the two checks hold both the odd key and the absence of a plain one.
    EXPECT_EQ(j["type:enum('permanent', 'from_to');validPeriod"], "permanent");
    EXPECT_FALSE(j.contains("validPeriod"));

    // Only the non-empty fields of the update are written.
    RoleAssign change;
    change.UserId = 5;
    change.RoleId = 7;
    ASSERT_TRUE(assigns.UpdateRoleAssign(change));
    got = assigns.GetRoleAssignUid(5);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->RoleId, 7);
    // Fields left at their defaults in the change keep their stored values. It follows that this
    // kind of update cannot empty a text field or switch ApplyAllCluster back off.
    EXPECT_EQ(got->ValidPeriod, "permanent");
    EXPECT_EQ(got->AffectedClusters, "1,2");
    EXPECT_TRUE(got->ApplyAllCluster);

    RoleAssign missing;
    missing.UserId = 6;
    missing.RoleId = 3;
    auto r = assigns.UpdateRoleAssign(missing);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.not_found());
    // An update for a user without an assignment must not insert one, so the row of user 5 is
    // still alone.
    EXPECT_EQ(db->Raw("SELECT count(*) FROM varnok_role_assign").i64(0, 0), 1);

    // A soft-deleted assignment is gone for the lookup.
    db->Model<RoleAssign>().Where("user_id = ?", 5).Delete();
    EXPECT_TRUE(assigns.GetRoleAssignUid(5).not_found());
}

TEST_P(TenantLookups, ConnectionLimitRoles) {
    service::user::RolePrivilegeService privileges{global::Facilities()};
    model::user::RolePrivilege tmpl;
    tmpl.RoleName = "template";
    tmpl.UserAddPriv = "Y";
    tmpl.ShrinkClusterPriv = "N";
    ASSERT_TRUE(privileges.CreateVarnokRolePrivilege(tmpl));
    auto one = privileges.GetRolePrivilege(tmpl.ID);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->ShrinkClusterPriv, "N");

    // The template has no limit set, so it must not be picked up by a search for 2000.
    EXPECT_TRUE(privileges.GetRolePrivilegeByMaxConnects(2000).not_found());
    model::user::RolePrivilege copy = *one;
    // A zero ID asks the insert for a new key. With the template's ID kept, the copy would claim a
    // key already in use.
    copy.ID = 0;
    copy.RoleName = "saas_vip2";
    copy.MaxConnects = 2000;
    ASSERT_TRUE(privileges.CreateVarnokRolePrivilege(copy));
    auto vip2 = privileges.GetRolePrivilegeByMaxConnects(2000);
    ASSERT_TRUE(vip2);
    EXPECT_EQ(vip2->RoleName, "saas_vip2");
    EXPECT_EQ(vip2->UserAddPriv, "Y");
    EXPECT_NE(vip2->ID, tmpl.ID);
}

// Without the tenant administration database every operation ends the request (the router answers 500).
TEST_P(TenantLookups, MissingAliasEndsTheRequest) {
    global::SetDatabaseList({});
    // The users service was built before SetUp filled the list and still notices that it is now
    // empty, so the alias is resolved at call time. The connection in db remains open; the
    // exception comes from the missing entry alone.
    EXPECT_THROW((void)users.GetVarnokUser(1), global::DbNoInit);
    EXPECT_THROW((void)users.GetUserRealtionShip(), global::DbNoInit);
    EXPECT_THROW((void)service::customer::EmailService(global::Facilities()).GetVarnokEmailByEmail("x"), global::DbNoInit);
    EXPECT_THROW((void)service::customer::RoleAssignService(global::Facilities()).GetRoleAssignUid(1), global::DbNoInit);
    EXPECT_THROW((void)service::user::RolePrivilegeService(global::Facilities()).GetRolePrivilege(1), global::DbNoInit);
}

// A failure other than absence keeps the database's text and is not taken for "not found".
TEST_P(TenantLookups, OtherFailuresAreNotAbsence) {
    // The alias still resolves and the connection works, so the failure arises in the query itself
    // and comes back as a result, not as a DbNoInit exception.
    db->Exec("DROP TABLE varnok_user");
    auto r = users.GetVarnokUser(1);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.not_found());
    EXPECT_THAT(r.error().message, testing::HasSubstr("varnok_user"));
    auto tree = users.GetUserRealtionShip();
    EXPECT_FALSE(tree);
}

}  // namespace
