// Packages and the generation history through the server binary over MariaDB. The server works in the server
// folder of a small copy of the tree (the registration files a package edits), so autocode.root is that copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "integration/autocode/scratch_tree.h"
#include "integration/console_access/console_fixture.h"
#include "model/system/sys_api.h"
#include "model/system/sys_auto_code.h"
#include "model/system/sys_auto_code_history.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using namespace autocodetest;
using json = nlohmann::json;
using model::system::SysApi;
using model::system::SysAutoCode;
using model::system::SysAutoCodeHistory;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of the struct `name` in `source` (from its head to the closing "};").
std::string StructBody(const std::string& source, const std::string& name) {
    const std::size_t at = source.find("struct " + name + " {");
    if (at == std::string::npos) return {};
    return source.substr(at, source.find("\n};", at) - at);
}

class PackagesAndHistory : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<ScratchDb>(Kind::MySQL);
        {
            auto handle = db_->Open();
            sql::AutoMigrate<SysApi>(*handle);
            sql::AutoMigrate<SysAutoCode>(*handle);
            sql::AutoMigrate<SysAutoCodeHistory>(*handle);
            policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
            handle->Close();
        }
        tree_ = scratch_.path() / "tree";
        for (const char* part : {"server/resource/lang", "server/templates", "server/service/enter.h",
                                 "server/router/enter.h", "server/api/v1/enter.h", "server/initialize/router.cpp"}) {
            ASSERT_GT(CopyTree(tree_, part), 0) << part;
        }
        for (const char* path :
             {"/autoCode/createPackage", "/autoCode/getPackage", "/autoCode/delPackage", "/autoCode/getMeta",
              "/autoCode/rollback", "/autoCode/delSysHistory", "/autoCode/getSysHistory"}) {
            Rule(*db_, "888", path, "POST");
        }
        port_ = testsupport::FreePort();
        server_ = StartIn(srvtest::ServerBinary(), tree_ / "server", port_, *db_);
        ASSERT_TRUE(server_);
        token_ = Token({});
    }

    // Every log file the server wrote in its folder.
    std::string Logs() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(tree_ / "server/log", ec))
            if (e.is_regular_file()) all += Read(e.path());
        return all;
    }

    Reply Post(const std::string& path, const json& body) { return CallAt(port_, "POST", path, token_, body.dump()); }
    // An url-encoded form body.
    Reply PostForm(const std::string& path, const std::string& body) {
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url = "http://127.0.0.1:" + std::to_string(port_) + path;
        r.body = body;
        r.headers = {"Content-Type: application/x-www-form-urlencoded", "x-token: " + token_};
        Reply out{testsupport::Http(r), {}};
        out.body = json::parse(out.http.body, nullptr, false);
        return out;
    }

    std::unique_ptr<ScratchDb> db_;
    testsupport::TempDir scratch_;
    fs::path tree_;
    int port_ = 0;
    std::unique_ptr<testsupport::Child> server_;
    std::string token_;
};

TEST_F(PackagesAndHistory, CreatePackageRefusesReservedUnsafeAndTakenNames) {
    ASSERT_EQ(Post("/autoCode/createPackage", {{"packageName", "shop"}, {"label", "店"}}).body.value("msg", ""),
              "创建成功");
    const std::string router_enter = Read(tree_ / "server/router/enter.h");
    struct Case {
        std::string name;
        std::string answer;  // the answer's message
        std::string logged;  // the reason in the server's log; empty: none
    };
    const Case cases[] = {
        {"system", "创建失败", "不能使用已保留的package name"},
        {"example", "创建失败", "不能使用已保留的package name"},
        {"autocode", "创建失败", "不能使用已保留的package name"},
        {"shop", "创建失败", "存在相同PackageName"},
        {"", "PackageName值不能为空", ""},
        {"../x", "包名必须是合法的标识符: ../x", ""},
        {"a/b", "包名必须是合法的标识符: a/b", ""},
        {"9lives", "包名必须是合法的标识符: 9lives", ""},
        {"namespace", "包名不能是关键字: namespace", ""},
    };
    for (const Case& c : cases) {
        Reply r = Post("/autoCode/createPackage", {{"packageName", c.name}});
        EXPECT_EQ(r.body.value("code", -1), 7) << c.name << ": " << r.http.body;
        EXPECT_EQ(r.body.value("msg", ""), c.answer) << c.name;
        if (!c.logged.empty()) EXPECT_NE(Logs().find(c.logged), std::string::npos) << c.name;
    }
    // Nothing was written for a refused name: no folder outside the group folders, no registration.
    EXPECT_FALSE(fs::exists(tree_ / "server/x"));
    EXPECT_FALSE(fs::exists(tree_ / "server/service/system/enter.h"));
    EXPECT_EQ(Read(tree_ / "server/router/enter.h"), router_enter);
    EXPECT_EQ(db_->Open()->Model<SysAutoCode>().Count(), 1);
}

TEST_F(PackagesAndHistory, CreatedPackageIsRegisteredListedAndDeletedWithoutItsFiles) {
    Reply made = Post("/autoCode/createPackage", {{"packageName", "myShop"}, {"label", "商店"}, {"desc", "d"}});
    ASSERT_EQ(made.body.value("code", -1), 0) << made.http.body;
    EXPECT_EQ(made.body.value("msg", ""), "创建成功");

    struct Group {
        std::string folder, ns, type, member;  // member: what the top-level group struct gets
        std::string top_struct;
    };
    const Group groups[] = {
        {"service", "service", "ServiceGroup", "myShop::ServiceGroup MyshopServiceGroup;", "ServiceGroup"},
        {"router", "router", "RouterGroup", "myShop::RouterGroup Myshop;", "RouterGroup"},
        {"api/v1", "v1", "ApiGroup", "myShop::ApiGroup MyshopApiGroup;", "ApiGroup"},
    };
    for (const Group& g : groups) {
        const std::string enter = Read(tree_ / "server" / g.folder / "myShop/enter.h");
        EXPECT_TRUE(enter.starts_with("#pragma once\n")) << enter;
        EXPECT_NE(enter.find("namespace " + g.ns + "::myShop {"), std::string::npos) << enter;
        const std::string body = StructBody(enter, g.type);
        EXPECT_NE(body.find("// Code generated by server Begin; DO NOT EDIT."), std::string::npos) << enter;
        EXPECT_NE(body.find("// Code generated by server End; DO NOT EDIT."), std::string::npos) << enter;

        const std::string top = Read(tree_ / "server" / g.folder / "enter.h");
        EXPECT_NE(top.find("#include \"" + g.folder + "/myShop/enter.h\""), std::string::npos) << top;
        EXPECT_NE(StructBody(top, g.top_struct).find(g.member), std::string::npos) << top;
    }
    const std::string routers = Read(tree_ / "server/initialize/router.cpp");
    EXPECT_NE(routers.find("auto& myShopRouter = router::RouterGroupApp().Myshop;"), std::string::npos);

    Reply listed = Post("/autoCode/getPackage", json::object());
    ASSERT_EQ(listed.body.value("code", -1), 0) << listed.http.body;
    EXPECT_EQ(listed.body.value("msg", ""), "获取成功");
    ASSERT_EQ(listed.body["data"]["pkgs"].size(), 1u) << listed.http.body;
    const json pkg = listed.body["data"]["pkgs"][0];
    EXPECT_EQ(pkg["packageName"], "myShop");
    EXPECT_EQ(pkg["label"], "商店");

    Reply deleted = Post("/autoCode/delPackage", {{"ID", pkg["ID"]}});
    EXPECT_EQ(deleted.body.value("msg", ""), "删除成功") << deleted.http.body;
    EXPECT_TRUE(Post("/autoCode/getPackage", json::object()).body["data"]["pkgs"].empty());
    EXPECT_TRUE(fs::exists(tree_ / "server/router/myShop/enter.h")) << "deleting a package touches no files";
}

// Three history rows changed on three days; the list shows the newest change first, without the roll-back data.
TEST_F(PackagesAndHistory, HistoryListsPagesGivesMetaAndDeletes) {
    auto handle = db_->Open();
    std::vector<std::uint64_t> ids;
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        SysAutoCodeHistory h;
        h.StructName = name;
        h.TableName = std::string(name) + "s";
        h.RequestMeta = std::string(R"({"structName":")") + name + "\"}";
        h.AutoCodePath = "/nowhere/x.h;";
        handle->Model<SysAutoCodeHistory>().Create(h);
        ids.push_back(h.ID);
    }
    // Beta is the newest change, then Gamma, then Alpha.
    db_->Exec("UPDATE sys_auto_code_histories SET updated_at = '2024-01-01' WHERE id = " + std::to_string(ids[0]));
    db_->Exec("UPDATE sys_auto_code_histories SET updated_at = '2024-03-01' WHERE id = " + std::to_string(ids[1]));
    db_->Exec("UPDATE sys_auto_code_histories SET updated_at = '2024-02-01' WHERE id = " + std::to_string(ids[2]));

    auto names = [](const json& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item.value("structName", ""));
        return out;
    };
    Reply first = Post("/autoCode/getSysHistory", {{"page", 1}, {"pageSize", 2}, {"keyword", "Alpha"}});
    ASSERT_EQ(first.body.value("code", -1), 0) << first.http.body;
    EXPECT_EQ(first.body["data"]["total"], 3) << "the keyword filters nothing";
    EXPECT_EQ(names(first.body["data"]["list"]), (std::vector<std::string>{"Beta", "Gamma"}));
    EXPECT_EQ(first.body["data"]["page"], 1);
    EXPECT_EQ(first.body["data"]["pageSize"], 2);
    const json item = first.body["data"]["list"][0];
    EXPECT_EQ(item["tableName"], "Betas");
    EXPECT_EQ(item["flag"], 0);
    EXPECT_FALSE(item.contains("requestMeta"));
    EXPECT_FALSE(item.contains("autoCodePath"));
    Reply second = Post("/autoCode/getSysHistory", {{"page", 2}, {"pageSize", 2}});
    EXPECT_EQ(names(second.body["data"]["list"]), (std::vector<std::string>{"Alpha"}));

    Reply meta = Post("/autoCode/getMeta", {{"id", ids[2]}});
    ASSERT_EQ(meta.body.value("code", -1), 0) << meta.http.body;
    EXPECT_EQ(meta.body["data"]["meta"], R"({"structName":"Gamma"})");

    Reply deleted = Post("/autoCode/delSysHistory", {{"id", ids[1]}});
    EXPECT_EQ(deleted.body.value("code", -1), 0) << deleted.http.body;
    Reply after = Post("/autoCode/getSysHistory", {{"page", 1}, {"pageSize", 10}});
    EXPECT_EQ(after.body["data"]["total"], 2);
    EXPECT_EQ(names(after.body["data"]["list"]), (std::vector<std::string>{"Gamma", "Alpha"}));
    EXPECT_EQ(Post("/autoCode/getMeta", {{"id", ids[1]}}).body.value("code", -1), 7) << "a deleted row has no meta";
}

// A recorded generation in the tree: two API rows, a table, a moved file, a registration line. A file recorded
// outside the tree stays where it is; a quoted table name drops only that table.
TEST_F(PackagesAndHistory, RollBackUndoesWhatTheRowRecords) {
    auto handle = db_->Open();
    std::vector<SysApi> apis = {{{}, "/gadget/createGadget", "新增", "gadget", "POST"},
                                {{}, "/gadget/findGadget", "查", "gadget", "GET"}};
    handle->Model<SysApi>().Create(apis);
    db_->Exec("CREATE TABLE gadgets (id bigint PRIMARY KEY)");
    db_->Exec("CREATE TABLE keepme (id bigint PRIMARY KEY)");

    const fs::path moved = tree_ / "server/model/shop/gadget.h";
    const fs::path outside = scratch_.path() / "outside/model/gadget.h";
    for (const fs::path& p : {moved, outside}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "struct Gadget {};\n";
    }
    const fs::path service_enter = tree_ / "server/service/enter.h";
    std::string with_line = Read(service_enter);
    const std::string line = "shop::GadgetService GadgetService;";
    with_line.insert(with_line.find("    // Code generated by server End"), "    " + line + "\n");
    std::ofstream(service_enter) << with_line;

    SysAutoCodeHistory h;
    h.StructName = "Gadget";
    h.TableName = "gadgets";
    h.ApiIDs = std::to_string(apis[0].ID) + ";" + std::to_string(apis[1].ID) + ";";
    h.AutoCodePath = moved.string() + ";" + outside.string() + ";";
    h.InjectionMeta = service_enter.string() + "@ServiceGroup@shop::GadgetService GadgetService%3B;";
    handle->Model<SysAutoCodeHistory>().Create(h);

    Reply r = Post("/autoCode/rollback", {{"id", h.ID}, {"deleteTable", true}});
    ASSERT_EQ(r.body.value("code", -1), 0) << r.http.body;
    EXPECT_EQ(r.body.value("msg", ""), "Rolled back successfully");

    EXPECT_EQ(handle->Model<SysApi>().Where("api_group = ?", "gadget").Count(), 0);
    EXPECT_EQ(db_->Open()->Raw("SHOW TABLES LIKE 'gadgets'").size(), 0u);
    EXPECT_EQ(Read(service_enter).find(line), std::string::npos);
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_TRUE(fs::exists(outside)) << "a recorded path outside autocode.root is not moved";
    std::vector<fs::path> days;
    for (const auto& e : fs::directory_iterator(tree_ / "rm_file")) days.push_back(e.path());
    ASSERT_EQ(days.size(), 1u);
    EXPECT_TRUE(std::regex_match(days[0].filename().string(), std::regex("20[0-9]{6}"))) << days[0];
    const fs::path waste = days[0] / "model/shop/gadget.h";
    EXPECT_EQ(Read(waste), "struct Gadget {};\n");
    EXPECT_EQ(handle->Model<SysAutoCodeHistory>().Where("id = ?", h.ID).First().Flag, 1);

    // Again (as a form body this time): nothing left to move, still a success. Then a file at the same place
    // again: its waste place is taken, so it gets "_<n>".
    Reply again = PostForm("/autoCode/rollback", "id=" + std::to_string(h.ID) + "&deleteTable=false");
    EXPECT_EQ(again.body.value("code", -1), 0) << again.http.body;
    EXPECT_EQ(Read(waste), "struct Gadget {};\n");
    std::ofstream(moved) << "struct Gadget { int v; };\n";
    EXPECT_EQ(Post("/autoCode/rollback", {{"id", h.ID}}).body.value("code", -1), 0);
    EXPECT_EQ(Read(waste), "struct Gadget {};\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(waste.parent_path())) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    const std::string renamed = names[0] == "gadget.h" ? names[1] : names[0];
    EXPECT_TRUE(std::regex_match(renamed, std::regex("gadget\\.h_[0-9]+"))) << renamed;
    EXPECT_EQ(Read(waste.parent_path() / renamed), "struct Gadget { int v; };\n");

    // A table name that tries to end the statement is one quoted name: nothing else is dropped.
    SysAutoCodeHistory odd;
    odd.TableName = "gadgets`; DROP TABLE keepme; -- ";
    handle->Model<SysAutoCodeHistory>().Create(odd);
    EXPECT_EQ(Post("/autoCode/rollback", {{"id", odd.ID}, {"deleteTable", true}}).body.value("code", -1), 0);
    EXPECT_EQ(db_->Open()->Raw("SHOW TABLES LIKE 'keepme'").size(), 1u);
}

TEST_F(PackagesAndHistory, RollBackFailsOnlyForAMissingRowOrMalformedApiIds) {
    auto handle = db_->Open();
    SysAutoCodeHistory h;
    h.ApiIDs = "12;x;";
    handle->Model<SysAutoCodeHistory>().Create(h);
    Reply bad = Post("/autoCode/rollback", {{"id", h.ID}});
    EXPECT_EQ(bad.body.value("code", -1), 7) << bad.http.body;
    EXPECT_NE(bad.body.value("msg", "").find("\"x\""), std::string::npos) << bad.http.body;
    EXPECT_EQ(handle->Model<SysAutoCodeHistory>().Where("id = ?", h.ID).First().Flag, 0);

    Reply missing = Post("/autoCode/rollback", {{"id", h.ID + 100}});
    EXPECT_EQ(missing.body.value("code", -1), 7) << missing.http.body;

    // Unknown API ids and a missing table only log; the roll-back succeeds.
    SysAutoCodeHistory stale;
    stale.ApiIDs = "999999;";
    stale.TableName = "never_made";
    handle->Model<SysAutoCodeHistory>().Create(stale);
    EXPECT_EQ(Post("/autoCode/rollback", {{"id", stale.ID}, {"deleteTable", true}}).body.value("code", -1), 0);
    EXPECT_EQ(handle->Model<SysAutoCodeHistory>().Where("id = ?", stale.ID).First().Flag, 1);
}

}  // namespace
