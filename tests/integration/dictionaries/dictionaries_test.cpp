// Dictionaries, their details and the audit trail's endpoints against a fresh primary database on MariaDB and
// PostgreSQL: the handlers run on an in-process engine (without the token and policy steps), and what they leave
// is read back from the tables.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/v1/system/sys_dictionary.h"
#include "api/v1/system/sys_operation_record.h"
#include "global/global.h"
#include "global/translator.h"
#include "model/system/sys_dictionary.h"
#include "model/system/sys_operation_record.h"
#include "model/system/sys_user.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "support/engine_call.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "support/error_log.h"
#include "support/scratch_db.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using nlohmann::json;

// Drives the dictionary, detail and operation record handlers through an in-process engine and
// checks both their JSON envelopes and the rows they leave. SetUp publishes a fresh database and
// an error log as process-wide globals, then registers the routes; TearDown takes the database
// back out. Each request goes through Call, which reduces the reply to code, data and message,
// where code 0 is success and 7 is failure. Column reads the tables directly, so a wrong write
// cannot hide behind a friendly answer. The whole suite runs once per database kind.
struct Answer {
    int code = -1;
    json data;
    std::string msg;
};

class Dictionaries : public testing::TestWithParam<Kind> {
protected:
    // The globals have to be in place before a test sends its first request. A failed ASSERT in
    // here makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override {
        db_ = std::make_unique<ScratchDb>(GetParam());
        handle_ = db_->Open();
        sql::AutoMigrate<model::system::SysDictionary>(*handle_);
        sql::AutoMigrate<model::system::SysDictionaryDetail>(*handle_);
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle_);
        sql::AutoMigrate<model::system::SysUser>(*handle_);
        // The global and the fixture share this one handle, so the handlers work on the same
        // scratch database that Column reads.
        global::SetPrimaryDB(handle_);
        // LoadCatalogues returns an error text, empty on success. The tests compare messages
        // through T, which needs these catalogues loaded.
        ASSERT_EQ(testsupport::LoadCatalogues("en"), "");
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);

        using v1::system::DictionaryApi;
        using v1::system::DictionaryDetailApi;
        using v1::system::OperationRecordApi;
        // Routes are bound straight to the API methods with no middleware in front, so requests
        // here need no token and meet no access rules.
        engine_.POST("/sysDictionary/createSysDictionary", router::Handle(testsupport::SystemApis().dictionary_api, &v1::system::DictionaryApi::CreateSysDictionary));
        engine_.DELETE("/sysDictionary/deleteSysDictionary", router::Handle(testsupport::SystemApis().dictionary_api, &v1::system::DictionaryApi::DeleteSysDictionary));
        engine_.PUT("/sysDictionary/updateSysDictionary", router::Handle(testsupport::SystemApis().dictionary_api, &v1::system::DictionaryApi::UpdateSysDictionary));
        engine_.GET("/sysDictionary/findSysDictionary", router::Handle(testsupport::SystemApis().dictionary_api, &v1::system::DictionaryApi::FindSysDictionary));
        engine_.GET("/sysDictionary/getSysDictionaryList", router::Handle(testsupport::SystemApis().dictionary_api, &v1::system::DictionaryApi::GetSysDictionaryList));
        engine_.POST("/sysDictionaryDetail/createSysDictionaryDetail", router::Handle(testsupport::SystemApis().dictionary_detail_api, &v1::system::DictionaryDetailApi::CreateSysDictionaryDetail));
        engine_.DELETE("/sysDictionaryDetail/deleteSysDictionaryDetail", router::Handle(testsupport::SystemApis().dictionary_detail_api, &v1::system::DictionaryDetailApi::DeleteSysDictionaryDetail));
        engine_.PUT("/sysDictionaryDetail/updateSysDictionaryDetail", router::Handle(testsupport::SystemApis().dictionary_detail_api, &v1::system::DictionaryDetailApi::UpdateSysDictionaryDetail));
        engine_.GET("/sysDictionaryDetail/findSysDictionaryDetail", router::Handle(testsupport::SystemApis().dictionary_detail_api, &v1::system::DictionaryDetailApi::FindSysDictionaryDetail));
        engine_.GET("/sysDictionaryDetail/getSysDictionaryDetailList", router::Handle(testsupport::SystemApis().dictionary_detail_api, &v1::system::DictionaryDetailApi::GetSysDictionaryDetailList));
        engine_.POST("/sysOperationRecord/createSysOperationRecord", router::Handle(testsupport::SystemApis().operation_record_api, &v1::system::OperationRecordApi::CreateSysOperationRecord));
        engine_.DELETE("/sysOperationRecord/deleteSysOperationRecord", router::Handle(testsupport::SystemApis().operation_record_api, &v1::system::OperationRecordApi::DeleteSysOperationRecord));
        engine_.DELETE("/sysOperationRecord/deleteSysOperationRecordByIds",
                       router::Handle(testsupport::SystemApis().operation_record_api, &v1::system::OperationRecordApi::DeleteSysOperationRecordByIds));
        engine_.GET("/sysOperationRecord/findSysOperationRecord", router::Handle(testsupport::SystemApis().operation_record_api, &v1::system::OperationRecordApi::FindSysOperationRecord));
        engine_.GET("/sysOperationRecord/getSysOperationRecordList", router::Handle(testsupport::SystemApis().operation_record_api, &v1::system::OperationRecordApi::GetSysOperationRecordList));
    }
    void TearDown() override {
        // The global is cleared before the handle is closed, so that it does not keep pointing at
        // a closed database for the next test.
        global::SetPrimaryDB(nullptr);
        handle_->Close();
    }

    // The default body is a JSON null, which the GET calls use because they carry their input in
    // the query string.
    Answer Call(const std::string& method, const std::string& target, const json& body = nullptr) {
        testsupport::EnvelopeAnswer a = testsupport::CallEngine(engine_, method, target, body);
        return {a.code, a.data, a.msg};
    }
    // Reads one column as text through the scratch database, past the handlers, so soft-deleted
    // rows are visible unless the SQL filters on deleted_at.
    std::vector<std::string> Column(const std::string& sql) { return db_->Column(sql); }
    // Expected messages are looked up by key, so a reworded catalogue entry does not break the
    // tests, while a handler using another key whose text differs does.
    static std::string T(const char* key) { return global::Translate(key); }

    // Members are destroyed in reverse order, so the engine, the log and the handle are released
    // before the scratch database itself.
    std::unique_ptr<ScratchDb> db_;
    std::shared_ptr<sql::Database> handle_;
    std::shared_ptr<testsupport::ErrorLog> log_;
    http::Engine engine_;
};

// A type must be unique only among rows that are not deleted: creating it twice fails, but it can
// be used again after the first dictionary is deleted.
TEST_P(Dictionaries, TypesAreUniqueAmongLiveDictionaries) {
    json gender = {{"name", "性别"}, {"type", "gender"}, {"status", true}, {"desc", "d"},
                   {"sysDictionaryDetails", {{{"label", "男"}, {"value", 1}, {"status", true}, {"sort", 2}},
                                             {{"label", "女"}, {"value", 2}, {"status", true}, {"sort", 1}}}}};
    EXPECT_EQ(Call("POST", "/sysDictionary/createSysDictionary", gender).msg, T("general.createSuccss"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM sys_dictionary_details"), std::vector<std::string>{"2"})
        << "details in the body are stored with the dictionary";

    Answer again = Call("POST", "/sysDictionary/createSysDictionary", gender);
    EXPECT_EQ(again.code, 7);
    // Two different keys are involved: the caller gets creationFailErr, while the log line is
    // found under creationFail.
    EXPECT_EQ(again.msg, T("general.creationFailErr"));
    EXPECT_EQ(log_->Count(T("general.creationFail")), 1) << "the cause is logged, not shown";

    // The id is read from the table because the test takes only the message from the create reply.
    // The at(0) throws if no row was stored, instead of reading past the end.
    const std::string id = Column("SELECT id FROM sys_dictionaries WHERE type = 'gender'").at(0);
    EXPECT_EQ(Call("DELETE", "/sysDictionary/deleteSysDictionary", {{"ID", std::stoi(id)}}).msg,
              T("general.deleteSuccess"));
    // Deleting marks rows through deleted_at, so the count has to filter on it; both details must
    // be marked along with their parent.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM sys_dictionary_details WHERE deleted_at IS NULL"),
              std::vector<std::string>{"0"})
        << "its details go with it";
    EXPECT_EQ(Call("POST", "/sysDictionary/createSysDictionary", gender).code, 0) << "the type is free again";

    // A delete that matches no row must be reported as a failure, not as a success that changed
    // nothing.
    Answer missing = Call("DELETE", "/sysDictionary/deleteSysDictionary", {{"ID", 9999}});
    EXPECT_EQ(missing.msg, T("general.deletFailErr"));
}

// An update replaces the stored fields instead of merging them, so a field left out of the request
// is overwritten too. A type held by another dictionary makes the whole update fail.
TEST_P(Dictionaries, UpdateWritesAllFourFieldsAndGuardsTheType) {
    Call("POST", "/sysDictionary/createSysDictionary", {{"name", "a"}, {"type", "ta"}, {"status", true}});
    Call("POST", "/sysDictionary/createSysDictionary", {{"name", "b"}, {"type", "tb"}, {"status", true}, {"desc", "x"}});
    const int b = std::stoi(Column("SELECT id FROM sys_dictionaries WHERE type = 'tb'").at(0));

    // The type clashes with the first dictionary while the name is new. Finding name b still under
    // type tb proves that neither field was written.
    Answer taken = Call("PUT", "/sysDictionary/updateSysDictionary", {{"ID", b}, {"name", "b2"}, {"type", "ta"}});
    EXPECT_EQ(taken.msg, T("general.updateFailErr"));
    EXPECT_EQ(Column("SELECT name FROM sys_dictionaries WHERE type = 'tb'"), std::vector<std::string>{"b"});

    // Only the type is sent. The old name b has to become an empty string and the old status true
    // has to become null.
    EXPECT_EQ(Call("PUT", "/sysDictionary/updateSysDictionary", {{"ID", b}, {"type", "tb2"}}).code, 0);
    EXPECT_EQ(Column("SELECT name FROM sys_dictionaries WHERE id = " + std::to_string(b)), std::vector<std::string>{""})
        << "an empty name is written";
    // Column shows a null as an empty string; a stored false would come back as visible text and
    // fail this check.
    EXPECT_EQ(Column("SELECT status FROM sys_dictionaries WHERE id = " + std::to_string(b)),
              std::vector<std::string>{""})
        << "a missing status is written as null";

    EXPECT_EQ(Call("PUT", "/sysDictionary/updateSysDictionary", {{"ID", 9999}, {"type", "x"}}).code, 7);
}

// A lookup by type defaults to enabled dictionaries and returns just their enabled details,
// ordered by sort.
TEST_P(Dictionaries, FindReturnsAnEnabledDictionaryWithItsEnabledDetailsBySort) {
    // The details are posted out of order with sort 3, 0 and 1. The disabled one has the lowest
    // sort, so it would come first if the filter let it through; the expected result is low (1),
    // then high (3).
    Call("POST", "/sysDictionary/createSysDictionary",
         {{"name", "n"},
          {"type", "level"},
          {"status", true},
          {"sysDictionaryDetails",
           {{{"label", "high"}, {"value", 3}, {"status", true}, {"sort", 3}},
            {{"label", "off"}, {"value", 9}, {"status", false}, {"sort", 0}},
            {{"label", "low"}, {"value", 1}, {"status", true}, {"sort", 1}}}}});
    Call("POST", "/sysDictionary/createSysDictionary", {{"name", "n"}, {"type", "hidden"}, {"status", false}});

    Answer found = Call("GET", "/sysDictionary/findSysDictionary?type=level");
    ASSERT_EQ(found.code, 0) << found.msg;
    EXPECT_EQ(found.msg, T("general.querySuccess"));
    // This is a reference into found.data, so found has to stay alive and unchanged while the
    // details are checked.
    const json& details = found.data["resysDictionary"]["sysDictionaryDetails"];
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0]["label"], "low");
    EXPECT_EQ(details[1]["label"], "high");

    EXPECT_EQ(Call("GET", "/sysDictionary/findSysDictionary?type=hidden").code, 7) << "disabled by default";
    // Asking for status=false explicitly makes the same disabled dictionary visible.
    EXPECT_EQ(Call("GET", "/sysDictionary/findSysDictionary?type=hidden&status=false").code, 0);
    const std::string id = Column("SELECT id FROM sys_dictionaries WHERE type = 'level'").at(0);
    EXPECT_EQ(Call("GET", "/sysDictionary/findSysDictionary?ID=" + id).data["resysDictionary"]["type"], "level");
}

// The columns desc and type are both filtered on. Since DESC is a reserved word in both databases,
// the query works only if that column name is quoted.
TEST_P(Dictionaries, ListsFilterByQuotedColumnsAndPage) {
    // The seed fixes the expected totals: rows 1, 3 and 5 are enabled, giving 3 for status=true,
    // and rows 1 and 2 have desc "first", giving 2 for desc=fir.
    for (int i = 1; i <= 5; ++i) {
        Call("POST", "/sysDictionary/createSysDictionary",
             {{"name", "name" + std::to_string(i)}, {"type", "type" + std::to_string(i)},
              {"status", i % 2 == 1}, {"desc", i <= 2 ? "first" : "later"}});
    }
    // The total counts all matches and rows only the requested page: page 3 of size 2 skips four
    // of five rows and returns one. Filters match part of a text and are combined, so type=type
    // fits all five but name4 narrows it to one. That row is disabled, so the list, unlike the
    // lookup by type, does not hide disabled entries by default.
    struct Case {
        std::string query;
        int total;
        std::size_t rows;
    } cases[] = {
        {"page=1&pageSize=10", 5, 5},         {"page=2&pageSize=2", 5, 2},
        {"page=3&pageSize=2", 5, 1},          {"page=1&pageSize=10&desc=fir", 2, 2},
        {"page=1&pageSize=10&status=true", 3, 3}, {"page=1&pageSize=10&name=name4&type=type", 1, 1},
    };
    for (const auto& c : cases) {
        Answer a = Call("GET", "/sysDictionary/getSysDictionaryList?" + c.query);
        ASSERT_EQ(a.code, 0) << c.query << ": " << a.msg;
        EXPECT_EQ(a.data["total"], c.total) << c.query;
        EXPECT_EQ(a.data["list"].size(), c.rows) << c.query;
    }
    // Page 0 counts as a missing value and is refused before any list is returned.
    Answer no_page = Call("GET", "/sysDictionary/getSysDictionaryList?page=0&pageSize=10");
    EXPECT_EQ(no_page.code, 7);
    EXPECT_EQ(no_page.msg, "Page值不能为空");
}

// The details are created without any dictionary rows, so the sysDictionaryID values 1 and 2 serve
// purely as stored numbers to filter on.
TEST_P(Dictionaries, DetailsSaveWholeRowsAndListBySort) {
    Call("POST", "/sysDictionaryDetail/createSysDictionaryDetail",
         {{"label", "b"}, {"value", 2}, {"status", true}, {"sort", 5}, {"sysDictionaryID", 1}});
    Call("POST", "/sysDictionaryDetail/createSysDictionaryDetail",
         {{"label", "a"}, {"value", 0}, {"status", true}, {"sort", 1}, {"sysDictionaryID", 1}});
    Call("POST", "/sysDictionaryDetail/createSysDictionaryDetail",
         {{"label", "c"}, {"value", 3}, {"status", false}, {"sort", 0}, {"sysDictionaryID", 2}});

    // Label a really has value 0, so a filter on 0 would give a total of 1. A total of 3 shows
    // that zero is taken as not given.
    Answer all = Call("GET", "/sysDictionaryDetail/getSysDictionaryDetailList?page=1&pageSize=10&value=0");
    EXPECT_EQ(all.data["total"], 3) << "value 0 does not filter";
    ASSERT_EQ(all.data["list"].size(), 3u);
    // Sort values 0, 1 and 5 put c first and b last, the reverse of nothing but the sort field; c
    // also shows that disabled details are listed.
    EXPECT_EQ(all.data["list"][0]["label"], "c");
    EXPECT_EQ(all.data["list"][2]["label"], "b");
    EXPECT_EQ(Call("GET", "/sysDictionaryDetail/getSysDictionaryDetailList?sysDictionaryID=1&label=b").data["total"],
              1);

    const int b = std::stoi(Column("SELECT id FROM sys_dictionary_details WHERE label = 'b'").at(0));
    // Only the id and the label are sent, so the stored sort of 5 falls back to 0. A caller must
    // send every field it wants to keep.
    EXPECT_EQ(Call("PUT", "/sysDictionaryDetail/updateSysDictionaryDetail", {{"ID", b}, {"label", "b2"}}).code, 0);
    EXPECT_EQ(Column("SELECT sort FROM sys_dictionary_details WHERE id = " + std::to_string(b)),
              std::vector<std::string>{"0"})
        << "the whole row is saved";
    Answer found = Call("GET", "/sysDictionaryDetail/findSysDictionaryDetail?ID=" + std::to_string(b));
    EXPECT_EQ(found.data["reSysDictionaryDetail"]["label"], "b2");
    EXPECT_EQ(Call("GET", "/sysDictionaryDetail/findSysDictionaryDetail").msg, "ID值不能为空");

    // An id of 0 must be refused. The count of 3 that follows shows that it was not turned into a
    // delete without a condition.
    EXPECT_EQ(Call("DELETE", "/sysDictionaryDetail/deleteSysDictionaryDetail", {{"ID", 0}}).code, 7)
        << "a delete without its key touches nothing";
    EXPECT_EQ(Column("SELECT COUNT(*) FROM sys_dictionary_details WHERE deleted_at IS NULL"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(Call("DELETE", "/sysDictionaryDetail/deleteSysDictionaryDetail", {{"ID", b}}).code, 0);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM sys_dictionary_details WHERE deleted_at IS NULL"),
              std::vector<std::string>{"2"});
}

// Covers the whole life of audit records: create, filtered list, lookup by id, single delete and
// batch delete.
TEST_P(Dictionaries, OperationRecordsAreListedNewestFirst) {
    // The user is inserted with plain SQL because this engine has no user routes. The records need
    // a real user id for the list to return the user with them.
    handle_->Exec("INSERT INTO sys_users (uuid, username, nick_name, authority_id, enable) VALUES "
                  "('5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f', 'auditor', 'Auditor', 888, 1)");
    const int user = std::stoi(Column("SELECT id FROM sys_users WHERE username = 'auditor'").at(0));
    for (const char* path : {"/api/a", "/api/b", "/menu/c"}) {
        Answer a = Call("POST", "/sysOperationRecord/createSysOperationRecord",
                        {{"ip", "10.0.0.1"}, {"method", "POST"}, {"path", path}, {"status", 200}, {"user_id", user}});
        ASSERT_EQ(a.code, 0) << a.msg;
    }
    // The path filter matches part of the text: /api fits two of the three records. The later one,
    // /api/b, must come first.
    Answer list = Call("GET", "/sysOperationRecord/getSysOperationRecordList?page=1&pageSize=10&path=/api");
    // On failure the last logged line is added to the message, since the reply itself does not
    // carry the cause.
    ASSERT_EQ(list.code, 0) << list.msg << (log_->Lines().empty() ? "" : " " + log_->Lines().back());
    EXPECT_EQ(list.data["total"], 2);
    ASSERT_EQ(list.data["list"].size(), 2u);
    EXPECT_EQ(list.data["list"][0]["path"], "/api/b");
    EXPECT_EQ(list.data["list"][1]["path"], "/api/a");
    EXPECT_EQ(list.data["list"][0]["user"]["userName"], "auditor") << "each record with its user";
    // The nested user must not have a password member at all, not even an empty one.
    EXPECT_FALSE(list.data["list"][0]["user"].contains("password"));
    EXPECT_EQ(Call("GET", "/sysOperationRecord/getSysOperationRecordList?status=404").data["total"], 0);

    // Ordering by id makes the positions follow the order of creation, so ids[2] is /menu/c.
    // Without it the database may return rows in any order.
    const auto ids = Column("SELECT id FROM sys_operation_records ORDER BY id");
    Answer found = Call("GET", "/sysOperationRecord/findSysOperationRecord?ID=" + ids[2]);
    EXPECT_EQ(found.data["reSysOperationRecord"]["path"], "/menu/c") << found.msg << " " << found.data.dump();

    // The single delete takes the first record and the batch takes the other two, so a final count
    // of 0 needs both routes to work.
    EXPECT_EQ(Call("DELETE", "/sysOperationRecord/deleteSysOperationRecord", {{"ID", std::stoi(ids[0])}}).code, 0);
    Answer many = Call("DELETE", "/sysOperationRecord/deleteSysOperationRecordByIds",
                       {{"ids", {std::stoi(ids[1]), std::stoi(ids[2])}}});
    EXPECT_EQ(many.msg, T("sys_operation_record.batchDeleteSuccess"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM sys_operation_records WHERE deleted_at IS NULL"),
              std::vector<std::string>{"0"});
}

// The lambda turns the parameter into a readable suffix, so a failing test shows which database it
// ran on.
INSTANTIATE_TEST_SUITE_P(Databases, Dictionaries, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

}  // namespace
