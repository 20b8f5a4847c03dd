// A module generated into a copy of the tree: the request moves the files and registers the module, the copy
// builds, and its server serves the six routes with the token, policy and audit steps of the private group.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "integration/autocode/scratch_tree.h"
#include "integration/console_access/console_fixture.h"
#include "model/system/sys_api.h"
#include "model/system/sys_auto_code_history.h"
#include "model/system/sys_operation_record.h"
#include "platform/http/url.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using namespace autocodetest;
using json = nlohmann::json;

// Asks for a module with one field of each of five types, both moved into the tree and registered
// as API rows. Only Title is required, which the refused creation further down relies on.
json BookRequest() {
    // The comment holds quotes and a line break, so the later build also shows that such text does
    // not break the generated code. fieldJson and columnName stay empty, which leaves the names to
    // the generator; the requests below use "title" and "releasedAt".
    auto field = [](std::string name, std::string type, std::string search, bool require = false) {
        return json{{"fieldName", name},  {"fieldDesc", name + " 描述"},
                    {"fieldType", type},  {"fieldJson", ""},
                    {"columnName", ""},   {"fieldSearchType", search},
                    {"require", require}, {"comment", "the \"" + name + "\"\n"}};
    };
    return {{"structName", "Book"},
            {"tableName", "books"},
            {"packageName", "book"},
            {"humpPackageName", "book"},
            {"abbreviation", "book"},
            {"description", "图书"},
            {"package", "example"},
            {"autoCreateApiToSql", true},
            {"autoMoveFile", true},
            {"fields",
             {field("Title", "string", "LIKE", true), field("Pages", "int", "="), field("Price", "float64", ""),
              field("Published", "bool", "="), field("ReleasedAt", "time.Time", "")}}};
}

// Runs in three stages that depend on each other: the current binary generates into the copy, the
// copy is built, and the built server is started on the same database. The assertions between
// stages stop the test early, as a later stage means nothing without the earlier one.
TEST(GeneratedModule, IsMovedRegisteredBuiltAndServesItsSixRoutes) {
    ScratchDb db(Kind::MySQL);
    {
        // The tables the generation writes to are created here, and the inner block closes this
        // handle before a server starts.
        auto handle = db.Open();
        sql::AutoMigrate<model::system::SysApi>(*handle);
        sql::AutoMigrate<model::system::SysAutoCodeHistory>(*handle);
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        handle->Close();
    }
    testsupport::TempDir scratch;
    const fs::path tree = scratch.path() / "tree";
    ASSERT_GT(CopyTree(tree), 100);
    const fs::path server_dir = tree / "server";
    const std::string token = Token({});

    // 1. The generation, by the current binary working in the copy's server folder.
    {
        // The rule table has to exist before Rule can insert into it, as no server has run on this
        // database yet.
        policy::SqlAdapter::EnsureTable(*db.Open(), service::system::CasbinService::kRuleTable);
        Rule(db, "888", "/autoCode/createTemp", "POST");
        const int port = testsupport::FreePort();
        // The binary comes from the present build, but its working directory is the copy's server
        // folder, so the files move into the copy. Leaving the block ends this server before the
        // build starts.
        auto server = StartIn(srvtest::ServerBinary(), server_dir, port, db);
        ASSERT_TRUE(server);
        Reply made = CallAt(port, "POST", "/autoCode/createTemp", token, BookRequest().dump());
        EXPECT_EQ(made.http.headers["success"], "true") << made.http.headers["msg"];
        // The message travels in a header in query-escaped form, so the expected text is escaped
        // the same way.
        EXPECT_EQ(made.http.headers["msg"], http::QueryEscape("创建代码成功并移动文件成功"));
        // A second generation of the same module is refused while the first stands.
        Reply again = CallAt(port, "POST", "/autoCode/createTemp", token, BookRequest().dump());
        EXPECT_EQ(again.http.headers["success"], "false");
    }

    // Eight server files and three web files, relative to the root of the copy. The same list is
    // checked on disk and then against the history row.
    const std::vector<std::string> moved = {
        "server/model/example/book.h",     "server/model/example/request/book.h", "server/service/example/book.h",
        "server/service/example/book.cpp", "server/api/v1/example/book.h",        "server/api/v1/example/book.cpp",
        "server/router/example/book.h",    "server/router/example/book.cpp",      "web/src/api/book.js",
        "web/src/view/book/bookForm.vue",  "web/src/view/book/book.vue",
    };
    for (const auto& rel : moved) EXPECT_TRUE(fs::is_regular_file(tree / rel)) << rel;
    EXPECT_FALSE(fs::exists(server_dir / "autocode_template")) << "the work folder is removed";

    auto handle = db.Open();
    // Ordering by id gives the order of insertion, so index 0 is the create route and index 5 the
    // list route.
    const auto apis = handle->Model<model::system::SysApi>().Where("api_group = ?", "book").Order("id").Find();
    ASSERT_EQ(apis.size(), 6u);
    EXPECT_EQ(apis[0].Path, "/book/createBook");
    EXPECT_EQ(apis[5].Description, "获取图书列表");
    const auto history = handle->Model<model::system::SysAutoCodeHistory>().Find();
    ASSERT_EQ(history.size(), 1u);
    const auto& h = history[0];
    EXPECT_EQ(h.Package, "example");
    EXPECT_EQ(h.StructName, "Book");
    EXPECT_EQ(h.StructCNName, "图书");
    // Each id is followed by a semicolon, the last one too: ids 1 to 6 would read "1;2;3;4;5;6;".
    EXPECT_EQ(h.ApiIDs, std::to_string(apis[0].ID) + ";" + std::to_string(apis[1].ID) + ";" +
                            std::to_string(apis[2].ID) + ";" + std::to_string(apis[3].ID) + ";" +
                            std::to_string(apis[4].ID) + ";" + std::to_string(apis[5].ID) + ";");
    // The history keeps absolute paths, each closed by a semicolon; including it in the search
    // keeps a longer path from matching.
    for (const auto& rel : moved) EXPECT_NE(h.AutoCodePath.find((tree / rel).string() + ";"), std::string::npos) << rel;
    // An entry has the form @target@code; with the semicolon as its end. A semicolon inside the
    // code is therefore stored as %3B, as in "InitBookRouter(private_group)%3B;".
    for (const std::string line :
         {"@MysqlTables@Entry<model::example::Book>(),;",
          "@Routers@exampleRouter.BookRouter.InitBookRouter(private_group)%3B;",
          "@ApiGroup@example::BookApi BookApi%3B;", "@RouterGroup@example::BookRouter BookRouter%3B;",
          "@ServiceGroup@example::BookService BookService%3B;", "@#include@#include \"api/v1/example/book.h\";"}) {
        EXPECT_NE(h.InjectionMeta.find(line), std::string::npos) << line << "\n" << h.InjectionMeta;
    }
    EXPECT_NE(h.RequestMeta.find("\"structName\":\"Book\""), std::string::npos) << h.RequestMeta;

    // 2. The copy builds with the module in it.
    ASSERT_EQ(Build(tree), 0);

    // 3. Its server creates the module's table at start and serves the six routes to a role granted them; changes
    // are audited.
    EXPECT_FALSE(db.HasTable("books"));
    // The grants are taken from the registered rows, so a row whose path or method differs from
    // the route really served would make the requests below fail.
    for (const auto& api : apis) Rule(db, "888", api.Path, api.Method);
    const int port = testsupport::FreePort();
    // This time the binary is the one built from the copy. The books table was absent just before,
    // so finding it afterwards shows that this start created it.
    auto server = StartIn((tree / "build" / "server").string(), server_dir, port, db);
    ASSERT_TRUE(server);
    EXPECT_TRUE(db.HasTable("books"));

    Reply created =
        CallAt(port, "POST", "/book/createBook", token,
               R"({"title":"Dune","pages":412,"price":9.5,"published":true,"releasedAt":"1965-08-01T00:00:00Z"})");
    ASSERT_EQ(created.body.value("code", -1), 0) << created.http.body;
    // Emma is there to be filtered out: the search for "un" matches Dune and not Emma, so the
    // filtered total is 1 while the unfiltered one is 2.
    CallAt(port, "POST", "/book/createBook", token, R"({"title":"Emma","pages":300})");
    // Without a title the request gets code 7 and stores nothing, which the later total of 2
    // confirms.
    Reply refused = CallAt(port, "POST", "/book/createBook", token, R"({"pages":1})");
    EXPECT_EQ(refused.body.value("code", -1), 7) << "the required title: " << refused.http.body;

    Reply list = CallAt(port, "GET", "/book/getBookList?page=1&pageSize=10&title=un", token);
    ASSERT_EQ(list.body.value("code", -1), 0) << list.http.body;
    ASSERT_EQ(list.body["data"]["total"], 1) << list.http.body;
    const json dune = list.body["data"]["list"][0];
    EXPECT_EQ(dune["title"], "Dune");
    EXPECT_EQ(dune["pages"], 412);
    EXPECT_EQ(dune["published"], true);
    const std::uint64_t id = dune["ID"];

    Reply found = CallAt(port, "GET", "/book/findBook?ID=" + std::to_string(id), token);
    ASSERT_EQ(found.body.value("code", -1), 0) << found.http.body;
    EXPECT_EQ(found.body["data"]["reBook"]["price"], 9.5);

    // The whole record from the list is sent back with one value changed, so its ID goes along and
    // tells the update which row is meant.
    json changed = dune;
    changed["pages"] = 500;
    Reply updated = CallAt(port, "PUT", "/book/updateBook", token, changed.dump());
    ASSERT_EQ(updated.body.value("code", -1), 0) << updated.http.body;
    // Reads the row again, because a success code alone would not show that the new value was
    // stored.
    EXPECT_EQ(CallAt(port, "GET", "/book/findBook?ID=" + std::to_string(id), token).body["data"]["reBook"]["pages"],
              500);

    Reply all = CallAt(port, "GET", "/book/getBookList?page=1&pageSize=10", token);
    ASSERT_EQ(all.body["data"]["total"], 2);
    // Relies on Dune being first in the list. In the opposite order this would be Dune's own id,
    // Emma would remain, and the final total would not be 0.
    const std::uint64_t other = all.body["data"]["list"][1]["ID"];
    // One book goes through the single delete and the other through the delete by ids, so both
    // routes are covered and the list ends up empty.
    EXPECT_EQ(CallAt(port, "DELETE", "/book/deleteBook", token, json{{"ID", id}}.dump()).body.value("code", -1), 0);
    EXPECT_EQ(
        CallAt(port, "DELETE", "/book/deleteBookByIds", token, json{{"ids", {other}}}.dump()).body.value("code", -1),
        0);
    EXPECT_EQ(CallAt(port, "GET", "/book/getBookList?page=1&pageSize=10", token).body["data"]["total"], 0);

    // Without the rule a route is refused; the changes were audited.
    db.Exec("DELETE FROM casbin_rule WHERE v1 = '/book/findBook'");
    // The rule was removed directly in the table, behind the running server, so a new process is
    // started to load the rules afresh. The old one has to be gone first because both use the same
    // port.
    server.reset();
    server = StartIn((tree / "build" / "server").string(), server_dir, port, db);
    ASSERT_TRUE(server);
    EXPECT_NE(CallAt(port, "GET", "/book/findBook?ID=1", token).body.value("code", -1), 0);
    const auto audited = handle->Model<model::system::SysOperationRecord>().Where("path LIKE ?", "/book/%").Count();
    // Six requests above change data or try to: three creations including the refused one, one
    // update and two deletions. The lower bound leaves room for further records under /book/.
    EXPECT_GE(audited, 6);
}

}  // namespace
