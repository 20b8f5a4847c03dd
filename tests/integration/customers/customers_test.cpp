// The example customer endpoints against a fresh primary database on MariaDB and PostgreSQL: the real handlers on an
// in-process engine (the handlers read the caller from the x-token header), the rows read back from the table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "router/handle.h"
#include "config/server.h"
#include "global/global.h"
#include "model/example/exa_customer.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_user.h"
#include "platform/http/engine.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "platform/sql/sql.h"
#include "support/engine_call.h"
#include "support/scratch_db.h"
#include "utils/jwt.h"

namespace {

using model::example::ExaCustomer;
using model::system::SysAuthority;
using model::system::SysUser;
using nlohmann::json;
using Names = std::set<std::string>;

// Drives the customer handlers end to end in one process: SetUp migrates a scratch database,
// publishes it and the token settings through the globals, and mounts the handlers on an engine
// owned by the fixture. A test first stores roles, their data rights and users straight through
// the database layer, then sends requests through Call, which signs a token for the chosen user.
// Answers are judged by code, message and data, and stored rows by plain SQL. Roles and rights
// come first, since what a caller sees depends on the rights of the role in the caller's token.
class Customers : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    void SetUp() override {
        scratch = std::make_unique<dbtest::ScratchDb>(GetParam());
        db = scratch->Open();
        sql::AutoMigrate<SysUser, model::system::SysBaseMenu, SysAuthority, ExaCustomer>(*db);
        // The handlers are given no database by the test; they work on the primary one published
        // here.
        global::SetPrimaryDB(db);
        // TokenFor signs with these same settings, so tokens made by the tests are accepted by the
        // handlers. The one-hour life outlasts a test.
        global::UpdateConfig([](config::Server& s) {
            s.jwt.signing_key = "customers-test-signing-key";
            s.jwt.expires_time = "1h";
            s.jwt.buffer_time = "10m";
            s.jwt.issuer = "test";
        });
        // An empty string means the catalogues loaded. The Chinese rule texts expected further
        // down depend on this language.
        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");
        using v1::example::CustomerApi;
        CustomerApi& api = initialize::ProcessAssembly().apis.example.customer_api;
        // The group prefix is joined to each route, so "/customer" below is reached as
        // /customer/customer and "/customerList" as /customer/customerList.
        http::RouterGroup g = engine.Group("/customer");
        g.POST("/customer", router::Handle(api, &CustomerApi::CreateExaCustomer));
        g.PUT("/customer", router::Handle(api, &CustomerApi::UpdateExaCustomer));
        g.DELETE("/customer", router::Handle(api, &CustomerApi::DeleteExaCustomer));
        g.GET("/customer", router::Handle(api, &CustomerApi::GetExaCustomer));
        g.GET("/customerList", router::Handle(api, &CustomerApi::GetExaCustomerList));
    }

    // Runs even when SetUp stopped at its assertion, hence the check on db. The global pointer
    // goes first so nothing can reach a closed database, then the connection is closed, and the
    // scratch database is released last because the connection was opened from it.
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        if (db) db->Close();
        db.reset();
        scratch.reset();
    }

    // Stores a top-level role without any data rights; a role sees nothing, not even its own
    // customers, until SeeRoles names them.
    void AddRole(std::uint64_t id) {
        SysAuthority a;
        a.AuthorityId = id;
        a.AuthorityName = "role-" + std::to_string(id);
        a.ParentId = 0;
        db->Model<SysAuthority>().Create(a);
    }

    // The roles whose data `role` may see.
    void SeeRoles(std::uint64_t role, const std::vector<std::uint64_t>& seen) {
        // Only the key is filled in, as the association needs just the owner's ID. Rights run one
        // way: SeeRoles(2, {3}) gives role 3 nothing.
        SysAuthority owner;
        owner.AuthorityId = role;
        db->Model<SysAuthority>().Association<SysAuthority>("DataAuthorityId", owner).ReplaceKeys(seen);
    }

    SysUser AddUser(const std::string& name, std::uint64_t role) {
        SysUser u;
        u.Username = name;
        u.NickName = "nick-" + name;
        u.Password = "not-a-login";
        // Pads the name with zeros to the twelve characters of a UUID's last group: "alice"
        // becomes 0000000alice. Names must be distinct to give distinct UUIDs and at most 12
        // characters long, as a longer one would make the unsigned subtraction wrap round.
        u.UUID = "00000000-0000-4000-8000-" + std::string(12 - name.size(), '0') + name;
        u.AuthorityId = role;
        // Associations are left out so that only the user row is written. This lets a test store a
        // user whose role does not exist, as the one with role 77 below.
        db->Model<SysUser>().OmitAssociations().Create(u);
        return u;
    }

    // Reads the settings from the global configuration at each call, so it works only after SetUp
    // has stored them. The claims carry the user's ID and role, which the handlers take as the
    // caller's identity.
    static std::string TokenFor(const SysUser& u) {
        const utils::JWT j(global::Config()->jwt, global::TokenRenewalGroup());
        utils::BaseClaims b{u.UUID, u.ID, u.Username, u.NickName, u.AuthorityId};
        return *j.CreateToken(j.CreateClaims(b));
    }

    // Signs a new token for every request, so one test can switch callers freely. GET requests
    // pass nullptr as the body and carry their parameters in the target.
    testsupport::EnvelopeAnswer Call(const std::string& method, const std::string& target, const json& body,
                                     const SysUser& caller) {
        http::Values headers;
        headers.Add("x-token", TokenFor(caller));
        return testsupport::CallEngine(engine, method, target, body, headers);
    }

    // Creates a customer through the endpoint as `caller`.
    void Enter(const SysUser& caller, const std::string& name) {
        // The phone is derived from the name, so "kept" is stored with 555-kept; a later test
        // compares that text.
        auto a =
            Call("POST", "/customer/customer", {{"customerName", name}, {"customerPhoneData", "555-" + name}}, caller);
        ASSERT_EQ(a.code, 0) << a.msg;
    }

    // Goes past the endpoints, so it also sees soft-deleted rows and rows outside a caller's
    // rights.
    std::vector<std::string> Column(const std::string& sql) const { return scratch->Column(sql); }

    // A set drops order and repeats, so a test that cares about repeats must also compare the
    // list's size.
    static Names NamesOf(const json& list) {
        Names out;
        for (const auto& c : list) out.insert(c.at("customerName").get<std::string>());
        return out;
    }

    static std::string T(const char* key) { return global::Translate(key); }

    std::unique_ptr<dbtest::ScratchDb> scratch;
    std::shared_ptr<sql::Database> db;
    http::Engine engine;
};

// Each test below runs once per server, with the server's name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Servers, Customers, ::testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres),
                         [](const auto& info) { return info.param == dbtest::Kind::MySQL ? "MySQL" : "Postgres"; });

TEST_P(Customers, CreateTakesTheOwnerFromTheTokenNotTheBody) {
    AddRole(100);
    AddRole(200);
    SysUser alice = AddUser("alice", 100);
    SysUser bob = AddUser("bob", 200);

    // The body claims bob and role 200 as owner while the token is alice's with role 100.
    auto a = Call("POST", "/customer/customer",
                  {{"customerName", "acme"},
                   {"customerPhoneData", "555-0100"},
                   {"sysUserId", bob.ID},
                   {"sysUserAuthorityID", 200}},
                  alice);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.msg, T("general.createSuccss"));
    // Joining the columns gives one string per row, so a single comparison checks the values and
    // that exactly one row exists.
    EXPECT_EQ(Column("SELECT CONCAT(customer_name, '|', customer_phone_data, '|', sys_user_id, '|', "
                     "sys_user_authority_id) FROM exa_customers"),
              std::vector<std::string>{"acme|555-0100|" + std::to_string(alice.ID) + "|100"});
}

TEST_P(Customers, ListShowsExactlyTheCustomersOfTheRolesInTheCallersDataRights) {
    for (std::uint64_t r : {1, 2, 3, 4}) AddRole(r);
    SeeRoles(1, {1, 2});     // itself and role 2
    SeeRoles(2, {3});        // another role only, not itself
    SeeRoles(4, {1, 2, 3});  // role 3 has none
    // Keyed by role number, so a case finds its caller by the role it tests.
    const std::map<std::uint64_t, SysUser> users = {
        {1, AddUser("one", 1)}, {2, AddUser("two", 2)}, {3, AddUser("three", 3)}, {4, AddUser("four", 4)}};
    Enter(users.at(1), "c1a");
    Enter(users.at(1), "c1b");
    Enter(users.at(2), "c2");
    Enter(users.at(3), "c3");
    Enter(users.at(4), "c4");

    struct Case {
        std::uint64_t role;
        Names expected;
    };
    // Role 2 does not see c2, which its own user entered, and nobody sees c4, because no role was
    // given role 4. Entering a customer gives no right to see it.
    const std::vector<Case> cases = {
        {1, {"c1a", "c1b", "c2"}},
        {2, {"c3"}},
        {3, {}},
        {4, {"c1a", "c1b", "c2", "c3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("role " + std::to_string(c.role));
        // Five customers exist in all, so a page of 10 holds everything a role may see.
        auto a = Call("GET", "/customer/customerList?page=1&pageSize=10", nullptr, users.at(c.role));
        ASSERT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.msg, T("general.getDataSuccess"));
        // The total counts only visible customers: 3 for role 1, not the 5 stored.
        EXPECT_EQ(a.data.at("total"), c.expected.size());
        EXPECT_EQ(NamesOf(a.data.at("list")), c.expected);
        EXPECT_EQ(a.data.at("page"), 1);
        EXPECT_EQ(a.data.at("pageSize"), 10);
        // Each customer comes with the console user who entered it.
        for (const auto& row : a.data.at("list")) {
            const std::string name = row.at("customerName");
            // c4 is in no expected list, so every name other than c2 and c3 belongs to user one.
            const std::string owner = name == "c2" ? "two" : name == "c3" ? "three" : "one";
            EXPECT_EQ(row.at("sysUser").at("userName"), owner) << name;
        }
    }
}

TEST_P(Customers, ListOfAnUnknownRoleFailsWithTheErrorText) {
    AddRole(1);
    SysUser ghost = AddUser("ghost", 77);  // role 77 does not exist
    auto a = Call("GET", "/customer/customerList?page=1&pageSize=10", nullptr, ghost);
    EXPECT_EQ(a.code, 7);
    // The answer is the translated text, a space and the underlying error. The size check below
    // makes sure that something really follows the space.
    EXPECT_THAT(a.msg, ::testing::StartsWith(T("general.getDataFailErr") + " "));
    EXPECT_GT(a.msg.size(), T("general.getDataFailErr").size() + 1);
}

TEST_P(Customers, ListPagesThroughTheVisibleCustomers) {
    AddRole(1);
    AddRole(2);
    SeeRoles(1, {1});
    SysUser one = AddUser("one", 1);
    SysUser two = AddUser("two", 2);
    for (int i = 0; i < 5; ++i) Enter(one, "mine" + std::to_string(i));
    // A sixth stored customer that role 1 may not see; it must not count in the total or take a
    // place on a page.
    Enter(two, "theirs");

    Names seen;
    // Five visible customers at two a page give 2, 2, 1; the fourth page lies past the end and is
    // empty, yet still succeeds with a total of 5.
    const std::vector<std::size_t> sizes = {2, 2, 1, 0};
    for (std::size_t page = 1; page <= sizes.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        auto a = Call("GET", "/customer/customerList?page=" + std::to_string(page) + "&pageSize=2", nullptr, one);
        ASSERT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.data.at("total"), 5);
        EXPECT_EQ(a.data.at("list").size(), sizes[page - 1]);
        // insert reports false for a name already seen, so a customer shown on two pages fails
        // here. The comparison after the loop catches one that was skipped.
        for (const auto& n : NamesOf(a.data.at("list"))) EXPECT_TRUE(seen.insert(n).second) << n << " twice";
    }
    EXPECT_EQ(seen, (Names{"mine0", "mine1", "mine2", "mine3", "mine4"}));
}

TEST_P(Customers, UpdateGetAndDelete) {
    AddRole(1);
    // Needed for the single-customer calls too: without this right the user could not read back
    // the customer just entered.
    SeeRoles(1, {1});
    SysUser one = AddUser("one", 1);
    Enter(one, "before");
    // The database is new, so the first row is the customer entered above. The ID is kept as text
    // for query strings and as a number for JSON bodies.
    const std::string id = Column("SELECT id FROM exa_customers").at(0);
    const auto id_num = std::stoull(id);

    auto got = Call("GET", "/customer/customer?ID=" + id, nullptr, one);
    ASSERT_EQ(got.code, 0) << got.msg;
    EXPECT_EQ(got.msg, T("general.getDataSuccess"));
    EXPECT_EQ(got.data.at("customer").at("customerName"), "before");
    EXPECT_EQ(got.data.at("customer").at("sysUserId"), one.ID);

    auto updated = Call("PUT", "/customer/customer",
                        {{"ID", id_num},
                         {"customerName", "after"},
                         {"customerPhoneData", "555-9999"},
                         {"sysUserId", one.ID},
                         {"sysUserAuthorityID", 1}},
                        one);
    EXPECT_EQ(updated.code, 0) << updated.msg;
    EXPECT_EQ(updated.msg, T("general.updateSuccess"));
    EXPECT_EQ(Column("SELECT CONCAT(customer_name, '|', customer_phone_data) FROM exa_customers"),
              std::vector<std::string>{"after|555-9999"});
    got = Call("GET", "/customer/customer?ID=" + id, nullptr, one);
    EXPECT_EQ(got.data.at("customer").at("customerName"), "after");

    auto deleted = Call("DELETE", "/customer/customer", {{"ID", id_num}}, one);
    EXPECT_EQ(deleted.code, 0) << deleted.msg;
    EXPECT_EQ(deleted.msg, T("general.deleteSuccess"));
    // Soft-deleted: the row stays with its deletion time, reads no longer find it.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM exa_customers WHERE deleted_at IS NOT NULL"), std::vector<std::string>{"1"});
    // Asking for the deleted row gives the plain failure text with no error detail after it,
    // unlike the list of an unknown role.
    got = Call("GET", "/customer/customer?ID=" + id, nullptr, one);
    EXPECT_EQ(got.code, 7);
    EXPECT_EQ(got.msg, T("general.getDataFailErr"));
}

TEST_P(Customers, RuleFailuresAreAnsweredWithTheRuleTextAndChangeNothing) {
    AddRole(1);
    // Role 1 gets no data rights here, yet the cases below still answer with the rule text, so the
    // rules are checked before the rights.
    SysUser one = AddUser("one", 1);
    Enter(one, "kept");
    const auto id = std::stoull(Column("SELECT id FROM exa_customers").at(0));

    struct Case {
        std::string what, method, target;
        json body;
        std::string msg;
    };
    // Each case lacks one required field, and the answer names that field. The delete case sends
    // the name of the stored customer to show that a name does not stand in for the ID.
    const std::vector<Case> cases = {
        {"create without name", "POST", "/customer/customer", {{"customerPhoneData", "1"}}, "CustomerName值不能为空"},
        {"create without phone", "POST", "/customer/customer", {{"customerName", "x"}}, "CustomerPhoneData值不能为空"},
        {"update without ID",
         "PUT",
         "/customer/customer",
         {{"customerName", "x"}, {"customerPhoneData", "1"}},
         "ID值不能为空"},
        {"update without name",
         "PUT",
         "/customer/customer",
         {{"ID", id}, {"customerPhoneData", "1"}},
         "CustomerName值不能为空"},
        {"delete without ID", "DELETE", "/customer/customer", {{"customerName", "kept"}}, "ID值不能为空"},
        {"get without ID", "GET", "/customer/customer", nullptr, "ID值不能为空"},
        {"list without page", "GET", "/customer/customerList?pageSize=10", nullptr, "Page值不能为空"},
        {"list without pageSize", "GET", "/customer/customerList?page=1", nullptr, "PageSize值不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = Call(c.method, c.target, c.body, one);
        EXPECT_EQ(a.code, 7);
        EXPECT_EQ(a.msg, c.msg);
    }
    // The last part shows that the row is not deleted. MySQL joins a true condition as 1 and
    // PostgreSQL as t, so the expected text depends on the server.
    EXPECT_EQ(Column("SELECT CONCAT(customer_name, '|', customer_phone_data, '|', deleted_at IS NULL) "
                     "FROM exa_customers"),
              std::vector<std::string>{"kept|555-kept|" + std::string(GetParam() == dbtest::Kind::MySQL ? "1" : "t")});
}

TEST_P(Customers, SingleCustomersOutsideTheCallersDataRightsAreNotFound) {
    for (std::uint64_t r : {1, 2, 3}) AddRole(r);
    SeeRoles(1, {1});
    SeeRoles(2, {3});  // not role 1
    SysUser one = AddUser("one", 1);
    SysUser two = AddUser("two", 2);
    SysUser none = AddUser("none", 3);  // role 3 sees nothing, not even itself
    Enter(one, "guarded");
    const auto id = std::stoull(Column("SELECT id FROM exa_customers").at(0));
    // A complete body that passes the field rules, so only the caller's rights can refuse it.
    const json change = {{"ID", id}, {"customerName", "taken"}, {"customerPhoneData", "0"}};

    struct Case {
        std::string what;
        const SysUser* caller;
        std::string method, target;
        json body;
        std::string msg;
    };
    const std::string get = "/customer/customer?ID=" + std::to_string(id);
    // A refusal reads like an ordinary failure of that operation. For a get it is the same text a
    // deleted customer gives, so the caller does not learn that the row exists.
    const std::vector<Case> cases = {
        {"get by another role", &two, "GET", get, nullptr, T("general.getDataFailErr")},
        {"update by another role", &two, "PUT", "/customer/customer", change, T("general.updateFailErr")},
        {"delete by another role", &two, "DELETE", "/customer/customer", {{"ID", id}}, T("general.deletFailErr")},
        {"get by a role without rights", &none, "GET", get, nullptr, T("general.getDataFailErr")},
        {"delete by a role without rights",
         &none,
         "DELETE",
         "/customer/customer",
         {{"ID", id}},
         T("general.deletFailErr")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = Call(c.method, c.target, c.body, *c.caller);
        EXPECT_EQ(a.code, 7);
        EXPECT_EQ(a.msg, c.msg);
    }
    // Checked after all the refusals: the name is still the first one and the row is not deleted.
    EXPECT_EQ(Column("SELECT CONCAT(customer_name, '|', deleted_at IS NULL) FROM exa_customers"),
              std::vector<std::string>{"guarded|" + std::string(GetParam() == dbtest::Kind::MySQL ? "1" : "t")});

    // The owner's own change keeps the owner, whatever the body names.
    auto a = Call("PUT", "/customer/customer",
                  {{"ID", id},
                   {"customerName", "renamed"},
                   {"customerPhoneData", "1"},
                   {"sysUserId", two.ID},
                   {"sysUserAuthorityID", 3}},
                  one);
    EXPECT_EQ(a.code, 0) << a.msg;
    // The body named user two and role 3, but the row keeps user one and role 1 while the new name
    // is stored.
    EXPECT_EQ(Column("SELECT CONCAT(customer_name, '|', sys_user_id, '|', sys_user_authority_id) FROM exa_customers"),
              std::vector<std::string>{"renamed|" + std::to_string(one.ID) + "|1"});
}

}  // namespace
