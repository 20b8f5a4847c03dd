// The customer routes through the real binary: the role's access rules decide which of them a caller reaches, the
// changing ones are audited, and the owner of a new customer is the token's user.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "model/example/exa_customer.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_operation_record.h"
#include "model/system/sys_user.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"

namespace {

using namespace consoletest;

// Runs the real server against a scratch MySQL database that is migrated and seeded with role 888
// and user 5, then closed before the server starts. Two access rules let that role POST a customer
// and GET the list. The allowed calls check the stored owner, the audit row and the user nested in
// the list. The refused calls come last, so the closing row count shows that the customer created
// earlier is still there.
TEST(CustomerRoutes, AccessRulesAuditAndOwnerThroughTheServer) {
    ScratchDb primary(Kind::MySQL);
    ServerDir dir(Primary(primary));
    {
        auto handle = primary.Open();
        using namespace model::system;
        sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, SysOperationRecord, model::example::ExaCustomer>(*handle);
        SysAuthority role;
        role.AuthorityId = 888;
        role.AuthorityName = "admin";
        role.ParentId = 0;
        handle->Model<SysAuthority>().Create(role);
        // The role is linked to itself: 888 becomes the one key in its own DataAuthorityId set.
        handle->Model<SysAuthority>()
            .Association<SysAuthority>("DataAuthorityId", role)
            .ReplaceKeys(std::vector<std::uint64_t>{888});
        SysUser user;
        user.ID = 5;  // the id the fixture's tokens carry
        user.Username = "admin";
        user.UUID = "5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f";
        user.AuthorityId = 888;
        // Only the user row is written; the role it names, 888, already exists.
        handle->Model<SysUser>().OmitAssociations().Create(user);
        handle->Close();
    }
    auto child =
        StartWithRules(dir, primary, {{"888", "/customer/customer", "POST"}, {"888", "/customer/customerList", "GET"}});
    ASSERT_NE(child, nullptr);

    Reply created = Call(dir, "POST", "/customer/customer", Token({}),
                         R"({"customerName":"acme","customerPhoneData":"555-0100","sysUserId":77})");
    ASSERT_EQ(created.body["code"], 0) << created.http.body;
    // The body asks for owner 77, yet the row must hold 5, the token's user, together with that
    // user's role 888.
    EXPECT_EQ(primary.Column("SELECT CONCAT(sys_user_id, '|', sys_user_authority_id) FROM exa_customers"),
              std::vector<std::string>{"5|888"});
    EXPECT_EQ(primary.Column("SELECT CONCAT(method, ' ', path) FROM sys_operation_records"),
              std::vector<std::string>{"POST /customer/customer"});

    Reply list = Call(dir, "GET", "/customer/customerList?page=1&pageSize=10", Token({}), "");
    ASSERT_EQ(list.body["code"], 0) << list.http.body;
    EXPECT_EQ(list.body["data"]["total"], 1);
    EXPECT_EQ(list.body["data"]["list"][0]["sysUser"]["userName"], "admin") << list.http.body;

    struct Case {
        std::string what, method, path, token;
    };
    // The first case shares its path with an allowed POST, so the method counts too. The second
    // repeats the allowed list request under a role without rules.
    const std::vector<Case> refused = {
        {"no rule for the route", "DELETE", "/customer/customer", Token({})},
        {"no rule for the role", "GET", "/customer/customerList?page=1&pageSize=10", Token({.role = 9528})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Reply r = Call(dir, c.method, c.path, c.token, R"({"ID":1})");
        EXPECT_EQ(r.body["msg"], "权限不足") << r.http.body;
    }
    EXPECT_EQ(primary.Column("SELECT COUNT(*) FROM exa_customers WHERE deleted_at IS NULL"),
              std::vector<std::string>{"1"});
}

}  // namespace
