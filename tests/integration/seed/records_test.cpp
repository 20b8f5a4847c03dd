// The console records that only the table list creates (files, customers, code generation): their tables,
// columns and JSON keys as the console's front end and the generator read them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/example/exa_breakpoint_continue.h"
#include "model/example/exa_customer.h"
#include "model/example/exa_file_upload_and_download.h"
#include "model/system/sys_auto_code.h"
#include "model/system/sys_auto_code_history.h"
#include "platform/binding/json.h"
#include "platform/sql/query.h"
#include "seed_fixture.h"

namespace seedtest {
namespace {

using ::testing::UnorderedElementsAreArray;

// Checks that records created from the table list agree with what is stored and what is sent out.
// The first test migrates the tables and compares each one's real columns, and the JSON keys of a
// default-constructed record, with a written-out list. The second stores a user and a customer and
// reads the customer back with its user attached. Both run once per database kind, through the
// suite instantiation in seed_data_test.cpp.
std::vector<std::string> Keys(const std::string& json_text) {
    std::vector<std::string> keys;
    // Kept in a named variable because items() refers to the parsed value, which must outlive the
    // loop.
    const nlohmann::json j = nlohmann::json::parse(json_text);
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

TEST_P(Seed, RecordsOfTheTableListHaveTheirColumnsAndJsonKeys) {
    // The name must match an initializer that SetUp registered. Only tables are made here; the
    // data pass is not run.
    Named("ensure_tables_created")->MigrateTable(Context());
    const std::vector<std::string> head = {"id", "created_at", "updated_at", "deleted_at"};
    // One entry shorter than the column head: deleted_at is a column but must not appear in the
    // JSON.
    const std::vector<std::string> json_head = {"ID", "CreatedAt", "UpdatedAt"};
    struct Case {
        const char* table;
        std::vector<std::string> columns;  // after the common head
        // Wraps the serialisation of each record type in one signature, so that a single loop can
        // handle them all.
        std::function<std::string()> json;
        // May be longer than columns: ExaFileChunk and sysUser are keys for related records and
        // have no column of their own.
        std::vector<std::string> json_keys;  // after the common head
    } cases[] = {
        {"exa_file_upload_and_downloads",
         {"name", "url", "tag", "key"},
         [] { return binding::ToJsonText(model::example::ExaFileUploadAndDownload{}); },
         {"name", "url", "tag", "key"}},
        {"exa_files",
         {"file_name", "file_md5", "file_path", "chunk_total", "is_finish"},
         [] { return binding::ToJsonText(model::example::ExaFile{}); },
         {"FileName", "FileMd5", "FilePath", "ExaFileChunk", "ChunkTotal", "IsFinish"}},
        {"exa_file_chunks",
         {"exa_file_id", "file_chunk_number", "file_chunk_path"},
         [] { return binding::ToJsonText(model::example::ExaFileChunk{}); },
         {"ExaFileID", "FileChunkNumber", "FileChunkPath"}},
        {"exa_customers",
         {"customer_name", "customer_phone_data", "sys_user_id", "sys_user_authority_id"},
         [] { return binding::ToJsonText(model::example::ExaCustomer{}); },
         {"customerName", "customerPhoneData", "sysUserId", "sysUserAuthorityID", "sysUser"}},
        {"sys_auto_code_histories",
         {"package", "business_db", "table_name", "request_meta", "auto_code_path", "injection_meta", "struct_name",
          "struct_cn_name", "api_ids", "flag"},
         [] { return binding::ToJsonText(model::system::SysAutoCodeHistory{}); },
         {"package", "businessDB", "tableName", "requestMeta", "autoCodePath", "injectionMeta", "structName",
          "structCNName", "apiIDs", "flag"}},
        {"sys_auto_codes",
         {"package_name", "label", "desc"},
         [] { return binding::ToJsonText(model::system::SysAutoCode{}); },
         {"packageName", "label", "desc"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> columns = head;
        columns.insert(columns.end(), c.columns.begin(), c.columns.end());
        // The match ignores order but is exact, so an extra column fails just as a missing one
        // does. For exa_file_chunks that means 4 + 3 = 7 columns and, below, 3 + 3 = 6 keys.
        EXPECT_THAT(scratch->Columns(c.table), UnorderedElementsAreArray(columns)) << c.table;
        std::vector<std::string> keys = json_head;
        keys.insert(keys.end(), c.json_keys.begin(), c.json_keys.end());
        EXPECT_THAT(Keys(c.json()), UnorderedElementsAreArray(keys)) << c.table;
    }
}

// A customer carries the console user who entered it, loaded by its user id.
TEST_P(Seed, ACustomerLoadsTheUserWhoEnteredIt) {
    Named("ensure_tables_created")->MigrateTable(Context());
    model::system::SysUser u;
    u.Username = "clerk";
    u.AuthorityId = 888;
    // Must come before the customer is filled in, because u.ID is read from the stored user.
    db->Model<model::system::SysUser>().Create(u);
    model::example::ExaCustomer c;
    c.CustomerName = "ACME";
    c.CustomerPhoneData = "123";
    c.SysUserID = u.ID;
    c.SysUserAuthorityID = 888;
    db->Model<model::example::ExaCustomer>().Create(c);

    // The user is loaded through the association named here, by the customer's SysUserID; the
    // fresh database holds just this one customer.
    auto back = db->Model<model::example::ExaCustomer>().Preload("SysUser").First();
    EXPECT_EQ(back.SysUser.Username, "clerk");
    EXPECT_EQ(back.SysUserAuthorityID, 888u);
}

}  // namespace
}  // namespace seedtest
