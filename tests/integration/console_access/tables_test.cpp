// The console's tables as the server's SQL layer creates them from their record descriptions, on both servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/system/sys_api.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "support/scratch_db.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;

// Migrates two model types into a scratch database on the server kind given by the test parameter,
// then checks the result from outside the migrator. Column lists, an index, a column default and a
// long text are read back with plain SQL through the scratch database. The migration's handle is
// closed before the checks begin, so they rest only on what the server stored.
class ConsoleTables : public testing::TestWithParam<Kind> {};

TEST_P(ConsoleTables, ApiRegistryAndOperationRecords) {
    ScratchDb db(GetParam());
    auto handle = db.Open();
    sql::AutoMigrate<model::system::SysApi>(*handle);
    sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
    handle->Close();

    // The whole list is compared, so an extra, missing or reordered column fails.
    EXPECT_EQ(db.Columns("sys_apis"), (std::vector<std::string>{"id", "created_at", "updated_at", "deleted_at", "path",
                                                                "description", "api_group", "method"}));
    EXPECT_THAT(db.IndexedColumns("sys_apis"), testing::Contains("deleted_at"));
    // An API stored without a method is a POST.
    db.Exec("INSERT INTO sys_apis (path, description, api_group) VALUES ('/p', 'd', 'g')");
    // The insert leaves method out, so the value read here can only come from the column's
    // default.
    EXPECT_EQ(db.Column("SELECT method FROM sys_apis"), std::vector<std::string>{"POST"});

    EXPECT_EQ(db.Columns("sys_operation_records"),
              (std::vector<std::string>{"id", "created_at", "updated_at", "deleted_at", "ip", "method", "path", "status",
                                        "latency", "agent", "error_message", "body", "resp", "user_id"}));
    // Bodies and answers are long texts.
    std::string long_text(60000, 'b');
    // 60000 one-byte characters fit a MySQL TEXT, which ends at 65535 bytes, but would overflow a
    // VARCHAR(255).
    db.Exec("INSERT INTO sys_operation_records (body, resp) VALUES ('" + long_text + "', '" + long_text + "')");
    EXPECT_EQ(db.Column("SELECT body FROM sys_operation_records"), std::vector<std::string>{long_text});
}

INSTANTIATE_TEST_SUITE_P(Databases, ConsoleTables, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

}  // namespace
