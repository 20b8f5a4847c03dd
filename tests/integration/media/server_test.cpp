// The media routes through the real binary over a PostgreSQL primary database: a granted role creates and lists
// records, the creation is audited, and the collection job has no route.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "model/media/media.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;

TEST(MediaRoutes, GrantedRoleCreatesAndListsAndTheCreationIsAudited) {
    ScratchDb primary(Kind::Postgres);
    ServerDir dir(Primary(primary));
    {
        auto handle = primary.Open();
        sql::AutoMigrate<model::media::Media, model::system::SysOperationRecord>(*handle);
        handle->Close();
    }
    auto child = StartWithRules(dir, primary,
                                {{"888", "/media/createMedia", "POST"},
                                 {"888", "/media/getMediaList", "GET"},
                                 {"888", "/media/startCollect", "GET"}});
    ASSERT_NE(child, nullptr);

    Reply created = Call(dir, "POST", "/media/createMedia", Token({}), R"({"name":"logo.png","size":2048})");
    ASSERT_EQ(created.body["code"], 0) << created.http.body;
    EXPECT_EQ(primary.Column("SELECT CONCAT(method, ' ', path) FROM sys_operation_records"),
              std::vector<std::string>{"POST /media/createMedia"});

    Reply list = Call(dir, "GET", "/media/getMediaList?page=1&pageSize=10", Token({}), "");
    ASSERT_EQ(list.body["code"], 0) << list.http.body;
    EXPECT_EQ(list.body["data"]["total"], 1);
    EXPECT_EQ(list.body["data"]["list"][0]["size"], 2048);
    EXPECT_TRUE(list.body["data"]["list"][0]["mediaId"].is_null()) << list.http.body;

    Reply refused = Call(dir, "DELETE", "/media/deleteMedia", Token({}), R"({"ID":1})");
    EXPECT_EQ(refused.body["msg"], "权限不足") << refused.http.body;

    // The collection job (no design page configured: the browser opens an empty page) echoes the paging.
    Reply collect = Call(dir, "GET", "/media/startCollect?page=1&pageSize=10", Token({}), "");
    EXPECT_EQ(collect.http.status, 200) << collect.http.body;
    EXPECT_EQ(collect.body["code"], 0) << collect.http.body;
    EXPECT_EQ(collect.body["data"]["page"], 1);
    EXPECT_EQ(collect.body["data"]["pageSize"], 10);
}

}  // namespace
