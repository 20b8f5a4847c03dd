// The generator's answers that need no build: the preview's sections, the archive, the refusals, and the
// databases, tables and columns a form is filled from, on both database servers.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "integration/console_access/console_fixture.h"
#include "model/system/sys_api.h"
#include "model/system/sys_auto_code_history.h"
#include "platform/http/url.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using json = nlohmann::json;

// With both flags off the answer is an archive and no API rows are written. Stars leaves out
// fieldSearchType, so an absent key is covered too.
json Request(bool move = false, bool apis = false) {
    return {{"structName", "Note"},
            {"tableName", "notes"},
            {"packageName", "note"},
            {"humpPackageName", "note"},
            {"abbreviation", "note"},
            {"description", "笔记"},
            {"package", "example"},
            {"autoCreateApiToSql", apis},
            {"autoMoveFile", move},
            {"fields",
             {{{"fieldName", "Body"}, {"fieldType", "string"}, {"fieldDesc", "正文"}, {"fieldSearchType", "LIKE"}},
              {{"fieldName", "Stars"}, {"fieldType", "int"}, {"fieldDesc", "星"}}}}};
}

// Gives each test a scratch database, a server folder and a running server, once per database
// kind. Role 888 is granted just the five routes used here.
class Generator : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // The tables come first, then the templates, then the server, which needs both. The inner
        // block closes the setup handle before the server starts.
        db_ = std::make_unique<ScratchDb>(GetParam());
        {
            auto handle = db_->Open();
            sql::AutoMigrate<model::system::SysApi>(*handle);
            sql::AutoMigrate<model::system::SysAutoCodeHistory>(*handle);
            // The last two columns carry a length, one with a single number and one with precision
            // and scale, which the column test reads back.
            handle->Exec("CREATE TABLE gadgets (id bigint PRIMARY KEY, label varchar(40), weight decimal(8,2))");
            // COMMENT ON COLUMN is a PostgreSQL statement, so the comment, and the check of it,
            // exist only on that server.
            if (GetParam() == Kind::Postgres) handle->Exec("COMMENT ON COLUMN gadgets.label IS 'shown name'");
            handle->Close();
        }
        dir_ = std::make_unique<ServerDir>(Primary(*db_));
        const fs::path templates = fs::path(SOURCE_DIR) / "server/resource/autocode_template";
        // The server reads the templates from its own working folder, so they are copied there
        // from the source tree.
        fs::copy(templates, dir_->path() / "resource/autocode_template", fs::copy_options::recursive);
        server_ = StartWithRules(*dir_, *db_,
                                 {{"888", "/autoCode/preview", "POST"},
                                  {"888", "/autoCode/createTemp", "POST"},
                                  {"888", "/autoCode/getDB", "GET"},
                                  {"888", "/autoCode/getTables", "GET"},
                                  {"888", "/autoCode/getColumn", "GET"}});
        ASSERT_TRUE(server_);
        token_ = Token({});
    }
    Reply Post(const std::string& path, const json& body) { return Call(*dir_, "POST", path, token_, body.dump()); }
    Reply Get(const std::string& path) { return Call(*dir_, "GET", path, token_); }

    // Members are destroyed in reverse order, so the server goes before the folder it works in,
    // and the folder before the database. Keep this order when adding members.
    std::unique_ptr<ScratchDb> db_;
    std::unique_ptr<ServerDir> dir_;
    std::unique_ptr<testsupport::Child> server_;
    std::string token_;
};

TEST_P(Generator, PreviewGivesOneFencedSectionPerFile) {
    Reply r = Post("/autoCode/preview", Request());
    ASSERT_EQ(r.body.value("code", -1), 0) << r.http.body;
    const json sections = r.body["data"]["autoCode"];
    std::set<std::string> keys;
    for (auto it = sections.begin(); it != sections.end(); ++it) keys.insert(it.key());
    // Comparing whole sets catches an unexpected section as well as a missing one.
    EXPECT_EQ(keys, (std::set<std::string>{"server-api", "server-api.h", "server-model.h", "server-request.h",
                                           "server-router", "server-router.h", "server-service", "server-service.h",
                                           "web-api", "web-form", "web-table"}));
    const std::string model = sections["server-model.h"];
    // Each section is a fenced code block labelled with the file's extension: ```h for a header
    // and ```js for the script. The blank lines inside the fence belong to the expected text.
    EXPECT_TRUE(model.starts_with("```h\n\n#pragma once")) << model.substr(0, 40);
    EXPECT_TRUE(model.ends_with("\n\n```"));
    EXPECT_NE(model.find("struct Note : global::DoModel {"), std::string::npos);
    EXPECT_NE(model.find("std::optional<std::int64_t> Stars;"), std::string::npos) << model;
    EXPECT_TRUE(std::string(sections["web-api"]).starts_with("```js\n\n"));
    // A preview must leave no work folder behind.
    EXPECT_FALSE(fs::exists(dir_->path() / "autocode_template"));
}

TEST_P(Generator, AnArchiveHoldsTheOutputPathsAndWritesNoHistory) {
    Reply r = Post("/autoCode/createTemp", Request());
    ASSERT_EQ(r.http.headers["success"], "true") << r.http.headers["msg"];
    EXPECT_EQ(r.http.headers["content-disposition"], "attachment; filename=tovremalkin.zip");
    const fs::path archive = dir_->path() / "received.zip";
    // Saved under a name of its own, so that the check for tovremalkin.zip below can only find a
    // file left by the server.
    std::ofstream(archive, std::ios::binary) << r.http.body;
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr) << "not a zip archive: " << err;
    std::set<std::string> names;
    // The names libzip returns belong to the open archive; storing them as std::string copies them
    // before zip_close.
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.insert(zip_get_name(z, i, 0));
    zip_close(z);
    // Twelve names: the eleven files the preview shows, plus readme.txt.
    EXPECT_EQ(names,
              (std::set<std::string>{
                  "autocode_template/readme.txt", "autocode_template/server/note/api/note.cpp",
                  "autocode_template/server/note/api/note.h", "autocode_template/server/note/model/note.h",
                  "autocode_template/server/note/request/note.h", "autocode_template/server/note/router/note.cpp",
                  "autocode_template/server/note/router/note.h", "autocode_template/server/note/service/note.cpp",
                  "autocode_template/server/note/service/note.h", "autocode_template/web/note/api/note.js",
                  "autocode_template/web/note/form/note.vue", "autocode_template/web/note/table/note.vue"}));
    EXPECT_FALSE(fs::exists(dir_->path() / "tovremalkin.zip"));
    EXPECT_FALSE(fs::exists(dir_->path() / "autocode_template"));
    auto handle = db_->Open();
    // A plain archive registers nothing, so there is no history row to find either.
    EXPECT_EQ(handle->Model<model::system::SysAutoCodeHistory>().Count(), 0);

    // With API rows: the six rows and a history row; asked again, no row is added twice.
    Reply with_apis = Post("/autoCode/createTemp", Request(false, true));
    ASSERT_EQ(with_apis.http.headers["success"], "true");
    Reply again = Post("/autoCode/createTemp", Request(false, true));
    ASSERT_EQ(again.http.headers["success"], "true");
    // Two requests with API rows leave six rows and not twelve, as the second finds them already
    // present.
    EXPECT_EQ(handle->Model<model::system::SysApi>().Count(), 6);
    const auto history = handle->Model<model::system::SysAutoCodeHistory>().Order("id").Find();
    ASSERT_EQ(history.size(), 2u);
    // Each id ends in a semicolon, so six semicolons mean six new rows. The second request added
    // none and its list is empty, yet it still gets a history row.
    EXPECT_EQ(std::count(history[0].ApiIDs.begin(), history[0].ApiIDs.end(), ';'), 6);
    EXPECT_EQ(history[1].ApiIDs, "");
    // No files were moved, so there are no paths to record.
    EXPECT_EQ(history[0].AutoCodePath, "");
}

// Each case starts from a valid request and spoils one value, so the refusal can only come from
// that value. The expected messages repeat the rejected text, which ties each answer to its field.
TEST_P(Generator, RefusalsAnswerInTheHeaders) {
    struct Case {
        const char* name;
        json body;
        std::string msg;
    };
    json traversal = Request();
    traversal["packageName"] = "../../x";
    json quote = Request();
    // The quote would end a string literal in generated code and let the rest of the name stand as
    // a call.
    quote["fields"][0]["fieldName"] = "Body\"; system(\"rm";
    json empty = Request();
    empty["structName"] = "";
    const Case cases[] = {
        {"PackageNameLeavesTheTree", traversal, "packageName 不是合法的标识符: ../../x"},
        {"FieldNameInjectsCode", quote, "fieldName 不是合法的标识符: Body\"; system(\"rm"},
        {"EmptyStructName", empty, "StructName值不能为空"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Post("/autoCode/createTemp", c.body);
        EXPECT_EQ(r.http.headers["success"], "false");
        EXPECT_EQ(r.http.headers["msg"], http::QueryEscape(c.msg));
        // A refusal sends no part of an archive; the reason is found in the msg header only.
        EXPECT_EQ(r.http.body, "");
    }
    EXPECT_FALSE(fs::exists(dir_->path() / "autocode_template"));
    // An entry x beside the server folder would show that the package name had climbed out of it.
    EXPECT_FALSE(fs::exists(dir_->path().parent_path() / "x"));
}

TEST_P(Generator, DatabasesTablesAndColumns) {
    Reply dbs = Get("/autoCode/getDB");
    ASSERT_EQ(dbs.body.value("code", -1), 0) << dbs.http.body;
    bool found = false;
    // The server may hold other databases as well, so the scratch one is searched for and the list
    // is not compared as a whole.
    for (const auto& d : dbs.body["data"]["dbs"]) found |= d["database"] == db_->name();
    EXPECT_TRUE(found) << dbs.http.body;
    EXPECT_TRUE(dbs.body["data"]["dbList"].is_array());

    const std::string q = "?dbName=" + db_->name();
    Reply tables = Get("/autoCode/getTables" + q);
    ASSERT_EQ(tables.body.value("code", -1), 0) << tables.http.body;
    std::set<std::string> names;
    for (const auto& t : tables.body["data"]["tables"]) names.insert(t["tableName"]);
    EXPECT_TRUE(names.contains("gadgets")) << tables.http.body;
    EXPECT_TRUE(names.contains("sys_apis"));

    Reply columns = Get("/autoCode/getColumn" + q + "&tableName=gadgets");
    ASSERT_EQ(columns.body.value("code", -1), 0) << columns.http.body;
    // Keyed by name, so the checks do not depend on the order in which a server lists the columns.
    std::map<std::string, json> by_name;
    for (const auto& col : columns.body["data"]["columns"]) by_name[col["columnName"]] = col;
    ASSERT_EQ(by_name.size(), 3u) << columns.http.body;
    EXPECT_EQ(by_name["label"]["dataType"], "varchar");
    // The length is text and not a number, which also lets a decimal answer with both of its
    // parts, as in "8,2".
    EXPECT_EQ(by_name["label"]["dataTypeLong"], "40");
    // PostgreSQL names the type "numeric", which gets no length.
    EXPECT_EQ(by_name["weight"]["dataTypeLong"], GetParam() == Kind::MySQL ? "8,2" : "");
    if (GetParam() == Kind::Postgres) EXPECT_EQ(by_name["label"]["columnComment"], "shown name");

    // A database name cannot add connection settings: it is one quoted value (on MySQL a bound parameter).
    Reply hostile = Get("/autoCode/getTables?dbName=" + http::QueryEscape(db_->name() + "' port='1"));
    // On MySQL no database bears the whole odd name, so the query succeeds and finds no tables. On
    // PostgreSQL the connection itself fails, and "does not exist" in the log shows that the
    // server was reached and took the text as a database name; a changed port would have given a
    // connection error instead.
    if (GetParam() == Kind::MySQL) {
        ASSERT_EQ(hostile.body.value("code", -1), 0) << hostile.http.body;
        EXPECT_TRUE(hostile.body["data"]["tables"].empty()) << hostile.http.body;
    } else {
        EXPECT_EQ(hostile.body.value("code", -1), 7) << hostile.http.body;
        // Waits for the entry, as the log file may be written a little after the answer arrives.
        EXPECT_TRUE(dir_->WaitForLog("error", "does not exist")) << dir_->Log("error");
    }
}

// The lambda names the instances, so a test appears as
// Servers/Generator.DatabasesTablesAndColumns/MySQL and not with a bare index.
INSTANTIATE_TEST_SUITE_P(Servers, Generator, ::testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

}  // namespace
