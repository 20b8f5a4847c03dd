/*
 * Drives the api and casbin endpoints with requests and compares the answer with what is left in
 * the tables and in the error log. A case builds its state with AddApi and SetRules, sends the
 * request under test through Post or Call, and then reads the result back with raw SQL,
 * StoredRules or a second request. In the answers code 0 means success and 7 failure; the cause of
 * a failed operation is looked up with LoggedErrors. ElementsAre compares rules and log entries,
 * so their order and number count as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/api_registry/registry_fixture.h"
#include "platform/policy/enforcer.h"
#include "platform/policy/sql_adapter.h"
#include "service/system/casbin_service.h"
#include "router/handle.h"
#include "support/test_assembly.h"

namespace {

using apitest::Answer;
using apitest::Rule;
using nlohmann::json;
using service::system::CasbinService;
using testing::ElementsAre;
using testing::IsEmpty;

// Translated answers (zh catalogue).
constexpr const char* kCreated = "创建成功";
// The failure answers carry no exclamation mark, while the headings given to LoggedErrors below
// end in "!", except for updateApi, where both read "修改失败". The constants therefore cannot simply
// be reused for the log checks.
constexpr const char* kCreateFailed = "创建失败";
constexpr const char* kDeleted = "删除成功";
constexpr const char* kDeleteFailed = "删除失败";
constexpr const char* kModified = "修改成功";
constexpr const char* kModifyFailed = "修改失败";
constexpr const char* kGot = "获取成功";
constexpr const char* kGetFailed = "获取数据失败";
constexpr const char* kUpdated = "更新成功";
constexpr const char* kUpdateFailed = "更新失败";

// --- createApi --------------------------------------------------------------------------------------------------

API_REGISTRY_SUITE(RegistryCreate);

// Path and method together identify an API. The second request changes the description and the
// group but keeps that pair, so nothing else can be the reason for the refusal.
TEST_P(RegistryCreate, StoresOnceAndRefusesTheSamePairWithTheCauseOnlyLogged) {
    Answer first =
        Post("/api/createApi",
             {{"path", "/user/getUserInfo"}, {"description", "用户信息"}, {"apiGroup", "user"}, {"method", "GET"}});
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.msg, kCreated);

    Answer again =
        Post("/api/createApi",
             {{"path", "/user/getUserInfo"}, {"description", "other"}, {"apiGroup", "x"}, {"method", "GET"}});
    EXPECT_EQ(again.code, 7);
    EXPECT_EQ(again.msg, kCreateFailed);  // the cause stays out of the answer
    EXPECT_THAT(LoggedErrors("创建失败!"), ElementsAre("存在相同api"));

    // The same path with another method is another API.
    Answer post = Post("/api/createApi",
                       {{"path", "/user/getUserInfo"}, {"description", "d"}, {"apiGroup", "user"}, {"method", "POST"}});
    EXPECT_EQ(post.code, 0) << post.msg;

    // Raw SQL goes around the handlers. Ordering by id puts the first insert in row 0, and two
    // rows after three requests show that the refused one stored nothing.
    sql::Rows rows = db->Raw("SELECT path, description, api_group, method FROM sys_apis ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.text(0, 0), "/user/getUserInfo");
    EXPECT_EQ(rows.text(0, 1), "用户信息");
    EXPECT_EQ(rows.text(0, 2), "user");
    EXPECT_EQ(rows.text(0, 3), "GET");
    EXPECT_EQ(rows.text(1, 3), "POST");
}

// Two kinds of refusal meet here: bodies that decode but break ApiRules, where the message is
// fixed, and bodies that fail to decode, where only a non-empty message is required because the
// wording belongs to the decoder.
TEST_P(RegistryCreate, RefusesBodiesThatBreakTheRulesOrDoNotDecode) {
    struct Case {
        const char* name;
        std::string body;
        std::string msg;  // "" : any non-empty decoder text
    };
    // The first body lacks path, description and group, yet the message names Path. The rules map
    // is sorted and would start with ApiGroup, so this pins the order of the record's fields and
    // not that of the map.
    const std::vector<Case> cases = {
        {"path first in declaration order", json{{"method", "GET"}}.dump(), "Path值不能为空"},
        {"description", json{{"path", "/a"}, {"method", "GET"}}.dump(), "Description值不能为空"},
        {"api group", json{{"path", "/a"}, {"description", "d"}, {"method", "GET"}}.dump(), "ApiGroup值不能为空"},
        {"method", json{{"path", "/a"}, {"description", "d"}, {"apiGroup", "g"}}.dump(), "Method值不能为空"},
        {"not JSON", "{\"path\":", ""},
        {"wrong type", json{{"path", 5}}.dump(), ""},
        {"empty body", "", ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Answer a = Call("POST", "/api/createApi", tc.body);
        EXPECT_EQ(a.code, 7);
        if (tc.msg.empty())
            EXPECT_FALSE(a.msg.empty());
        else
            EXPECT_EQ(a.msg, tc.msg);
    }
    // Checked once after the loop, so a single stored row or log entry from any of the cases makes
    // the test fail.
    EXPECT_EQ(db->Raw("SELECT id FROM sys_apis").size(), 0u);
    EXPECT_THAT(log->Errors(), IsEmpty());  // refused input is answered, not logged
}

// --- getApiList, getAllApis, getApiById ---------------------------------------------------------------------------

API_REGISTRY_SUITE(RegistryList);

// The five rows are chosen so that the filters overlap: "list" occurs in three paths, "列表" in
// three descriptions, and POST is the method of those same three rows. The sort key and direction
// then tell the cases apart.
TEST_P(RegistryList, FiltersPagesAndOrders) {
    AddApi("/user/list", "POST", "user", "用户列表");
    AddApi("/user/delete", "DELETE", "user", "删除用户");
    AddApi("/menu/list", "POST", "menu", "菜单列表");
    AddApi("/api/list", "POST", "api", "接口列表");
    AddApi("/api/get", "GET", "api", "接口");

    struct Case {
        const char* name;
        json body;
        std::int64_t total;
        std::vector<std::string> paths;  // in the answer's order
    };
    // In ascending path order the rows are /api/get, /api/list, /menu/list, /user/delete,
    // /user/list. Page 2 of size 2 skips two and gives the third and fourth; page 3 skips four and
    // gives the last one. The group "ap" finds nothing, although it would match "api" as a
    // substring.
    const std::vector<Case> cases = {
        {"path substring", {{"path", "list"}, {"orderKey", "path"}}, 3, {"/api/list", "/menu/list", "/user/list"}},
        {"description substring",
         {{"description", "列表"}, {"orderKey", "id"}},
         3,
         {"/user/list", "/menu/list", "/api/list"}},
        {"method exact",
         {{"method", "POST"}, {"orderKey", "path"}, {"desc", true}},
         3,
         {"/user/list", "/menu/list", "/api/list"}},
        {"group exact", {{"apiGroup", "api"}, {"orderKey", "path"}}, 2, {"/api/get", "/api/list"}},
        {"group is not a substring", {{"apiGroup", "ap"}}, 0, {}},
        {"filters together", {{"path", "/user"}, {"method", "DELETE"}}, 1, {"/user/delete"}},
        {"path descending",
         {{"orderKey", "path"}, {"desc", true}},
         5,
         {"/user/list", "/user/delete", "/menu/list", "/api/list", "/api/get"}},
        {"second page of two", {{"orderKey", "path"}, {"page", 2}, {"pageSize", 2}}, 5, {"/menu/list", "/user/delete"}},
        {"last page", {{"orderKey", "path"}, {"page", 3}, {"pageSize", 2}}, 5, {"/user/list"}},
        {"method descending",
         {{"orderKey", "method"}, {"desc", true}, {"apiGroup", "api"}},
         2,
         {"/api/list", "/api/get"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A copy, because the case is const. Page and size are filled in since the handler refuses
        // them when they are missing; 10 is more than the five rows, so cases without paging see
        // their whole result.
        json body = tc.body;
        if (!body.contains("page")) body["page"] = 1;
        if (!body.contains("pageSize")) body["pageSize"] = 10;
        Answer a = Post("/api/getApiList", body);
        ASSERT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.msg, kGot);
        // The total counts the rows that match the filter, not those on the page: the last page
        // lists one row and still reports 5.
        EXPECT_EQ(a.data["total"], tc.total);
        EXPECT_EQ(a.data["page"], body["page"]);
        EXPECT_EQ(a.data["pageSize"], body["pageSize"]);
        EXPECT_EQ(Paths(a.data["list"]), tc.paths);
    }

    // Without an order key the list is ordered by group (desc does not apply).
    Answer by_group = Post("/api/getApiList", {{"page", 1}, {"pageSize", 10}, {"desc", true}});
    ASSERT_EQ(by_group.code, 0);
    // Only the groups are collected. Two rows share "api" and two share "user", and their order
    // within a group is not pinned here.
    std::vector<std::string> groups;
    for (const auto& a : by_group.data["list"]) groups.push_back(a["apiGroup"]);
    EXPECT_THAT(groups, ElementsAre("api", "api", "menu", "user", "user"));
    EXPECT_THAT(log->Errors(), IsEmpty());
}

// Covers two refusals that are told apart by their answers: a bad order key gives the general
// failure text with the cause in the log, while an empty page or size is named in the answer
// itself.
TEST_P(RegistryList, RefusesUnknownOrderKeysAndEmptyPages) {
    AddApi("/a", "POST");
    Answer by_name = Post("/api/getApiList", {{"page", 1}, {"pageSize", 10}, {"orderKey", "name"}});
    EXPECT_EQ(by_name.code, 7);
    EXPECT_EQ(by_name.msg, kGetFailed);
    EXPECT_THAT(LoggedErrors("获取数据失败!"), ElementsAre("非法的排序字段: name"));

    // A key that would change the statement is refused the same way, and the table is untouched.
    Answer injected = Post("/api/getApiList", {{"page", 1}, {"pageSize", 10}, {"orderKey", "id; DROP TABLE sys_apis"}});
    EXPECT_EQ(injected.msg, kGetFailed);
    // The one row added above is still there, so the text after the semicolon was not run.
    EXPECT_EQ(db->Raw("SELECT id FROM sys_apis").size(), 1u);

    struct Case {
        json body;
        std::string msg;
    };
    // A missing pageSize and a pageSize of 0 get the same message, because an absent number is
    // left at zero and notEmpty refuses zero.
    for (const Case& tc : std::vector<Case>{{{{"page", 0}, {"pageSize", 10}}, "Page值不能为空"},
                                            {{{"page", 1}}, "PageSize值不能为空"},
                                            {{{"page", 1}, {"pageSize", 0}}, "PageSize值不能为空"}}) {
        SCOPED_TRACE(tc.body.dump());
        Answer a = Post("/api/getApiList", tc.body);
        EXPECT_EQ(a.code, 7);
        EXPECT_EQ(a.msg, tc.msg);
    }
    // A negative page is not empty: it reads the first page.
    Answer negative = Post("/api/getApiList", {{"page", -1}, {"pageSize", 10}});
    EXPECT_EQ(negative.code, 0) << negative.msg;
    EXPECT_EQ(Paths(negative.data["list"]), std::vector<std::string>{"/a"});
}

TEST_P(RegistryList, AllAndByIdSkipDeletedRows) {
    const auto kept = AddApi("/kept", "GET", "g", "kept api");
    const auto gone = AddApi("/gone", "POST");
    // The deletion mark is set with SQL, so this test does not depend on deleteApi or on rules
    // being stored for the API.
    db->Exec("UPDATE sys_apis SET deleted_at = created_at WHERE id = ?", gone);

    Answer all = Post("/api/getAllApis", json::object());
    ASSERT_EQ(all.code, 0) << all.msg;
    EXPECT_EQ(all.msg, kGot);
    EXPECT_EQ(Paths(all.data["apis"]), std::vector<std::string>{"/kept"});

    Answer one = Post("/api/getApiById", {{"id", kept}});
    ASSERT_EQ(one.code, 0) << one.msg;
    EXPECT_EQ(one.msg, kGot);
    const json& api = one.data["api"];
    EXPECT_EQ(api["ID"], kept);
    EXPECT_EQ(api["path"], "/kept");
    EXPECT_EQ(api["description"], "kept api");
    EXPECT_EQ(api["apiGroup"], "g");
    EXPECT_EQ(api["method"], "GET");
    // The creation time is part of the answer, but the deletion mark must not appear in it, not
    // even for a live row.
    EXPECT_TRUE(api.contains("CreatedAt"));
    EXPECT_FALSE(api.contains("DeletedAt"));

    Answer deleted = Post("/api/getApiById", {{"id", gone}});
    EXPECT_EQ(deleted.code, 7);
    EXPECT_EQ(deleted.msg, kGetFailed);
    // A softly deleted row is reported like one that never existed.
    EXPECT_THAT(LoggedErrors("获取数据失败!"), ElementsAre("record not found"));

    // An id of 0 breaks the notEmpty rule, so the answer names the field instead of giving the
    // general failure text.
    Answer zero = Post("/api/getApiById", {{"id", 0}});
    EXPECT_EQ(zero.msg, "ID值不能为空");
}

// --- updateApi ----------------------------------------------------------------------------------------------------

API_REGISTRY_SUITE(RegistryUpdate);

// Two roles hold the old pair and one of them also holds an unrelated one. This shows that the
// rewrite goes by path and method across roles and leaves other rules alone.
TEST_P(RegistryUpdate, CarriesEveryRolesRuleOverToTheNewPair) {
    const auto id = AddApi("/old/path", "POST", "g", "d");
    AddApi("/other", "GET");
    ASSERT_EQ(SetRules(888, {{"/old/path", "POST"}, {"/other", "GET"}}).code, 0);
    ASSERT_EQ(SetRules(9528, {{"/old/path", "POST"}}).code, 0);

    Answer a = Post("/api/updateApi",
                    {{"ID", id}, {"path", "/new/path"}, {"method", "PUT"}, {"apiGroup", "g2"}, {"description", "d2"}});
    ASSERT_EQ(a.code, 0) << a.msg;
    EXPECT_EQ(a.msg, kModified);

    // StoredRules does not sort by role, as the replacement test further down shows. The new pair
    // stands where the old one stood, ahead of /other, so the order of the rules is kept.
    EXPECT_THAT(StoredRules(), ElementsAre(Rule{"888", "/new/path", "PUT"}, Rule{"888", "/other", "GET"},
                                           Rule{"9528", "/new/path", "PUT"}));
    sql::Rows row = db->Raw("SELECT path, method, api_group, description FROM sys_apis WHERE id = ?", id);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.text(0, 0), "/new/path");
    EXPECT_EQ(row.text(0, 1), "PUT");
    EXPECT_EQ(row.text(0, 2), "g2");
    EXPECT_EQ(row.text(0, 3), "d2");

    // The rows are rewritten in the table only: the loaded rules keep the old pair until they are loaded again.
    Answer paths = Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 9528}});
    ASSERT_EQ(paths.code, 0);
    EXPECT_EQ(paths.data["paths"], json::parse(R"([{"path":"/old/path","method":"POST"}])"));
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("9528", "/old/path", "POST"));

    // An engine started over the same table (the next start) allows the new pair and refuses the old one.
    policy::Enforcer restarted(std::make_shared<policy::SqlAdapter>(db, CasbinService::kRuleTable));
    // Both roles are tried, since carrying the rule over for just one of them would lock the other
    // out of the new path after a restart.
    for (const char* role : {"888", "9528"}) {
        SCOPED_TRACE(role);
        EXPECT_TRUE(restarted.Enforce(role, "/new/path", "PUT"));
        EXPECT_FALSE(restarted.Enforce(role, "/old/path", "POST"));
    }
}

TEST_P(RegistryUpdate, RefusesAPairAnotherApiHolds) {
    const auto id = AddApi("/a", "POST");
    AddApi("/b", "POST");
    // The rule is there so that the refused update can be shown to leave the stored rules alone as
    // well as the API row.
    ASSERT_EQ(SetRules(888, {{"/a", "POST"}}).code, 0);

    Answer a = Post("/api/updateApi",
                    {{"ID", id}, {"path", "/b"}, {"method", "POST"}, {"apiGroup", "g"}, {"description", "d"}});
    EXPECT_EQ(a.code, 7);
    EXPECT_EQ(a.msg, kModifyFailed);
    EXPECT_THAT(LoggedErrors("修改失败"), ElementsAre("存在相同api路径"));
    EXPECT_EQ(db->Raw("SELECT path FROM sys_apis WHERE id = ?", id).text(0, 0), "/a");
    EXPECT_THAT(StoredRules(), ElementsAre(Rule{"888", "/a", "POST"}));

    // Keeping the pair and changing the rest needs no check.
    Answer same = Post("/api/updateApi",
                       {{"ID", id}, {"path", "/a"}, {"method", "POST"}, {"apiGroup", "g9"}, {"description", "d9"}});
    EXPECT_EQ(same.code, 0) << same.msg;
    // The request sends the API's own path and method again, so the duplicate check must not count
    // the row against itself.
    EXPECT_EQ(db->Raw("SELECT api_group FROM sys_apis WHERE id = ?", id).text(0, 0), "g9");

    // An id without a row fails with the lookup's error and writes nothing.
    Answer missing =
        Post("/api/updateApi",
             {{"ID", id + 100}, {"path", "/c"}, {"method", "POST"}, {"apiGroup", "g"}, {"description", "d"}});
    EXPECT_EQ(missing.msg, kModifyFailed);
    // Still the two rows from the start: an update with an unknown id must not insert one.
    EXPECT_EQ(db->Raw("SELECT id FROM sys_apis").size(), 2u);
}

// --- deleteApi, deleteApisByIds -------------------------------------------------------------------------------------

API_REGISTRY_SUITE(RegistryDelete);

// Role 888 holds both APIs and role 9528 only the deleted one, so the rules of /x have to go for
// both roles while /y survives.
TEST_P(RegistryDelete, RemovesTheRowSoftlyAndItsRules) {
    const auto id = AddApi("/x", "POST");
    AddApi("/y", "POST");
    ASSERT_EQ(SetRules(888, {{"/x", "POST"}, {"/y", "POST"}}).code, 0);
    ASSERT_EQ(SetRules(9528, {{"/x", "POST"}}).code, 0);

    Answer a = Post("/api/deleteApi", {{"ID", id}});
    ASSERT_EQ(a.code, 0) << a.msg;
    EXPECT_EQ(a.msg, kDeleted);
    EXPECT_TRUE(SoftDeleted(id));
    EXPECT_THAT(StoredRules(), ElementsAre(Rule{"888", "/y", "POST"}));
    Answer paths = Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 9528}});
    // The role's last rule is gone and the answer is an empty array, not null. Unlike after
    // updateApi, the loaded rules show the change at once.
    EXPECT_EQ(paths.data["paths"], json::array());
}

// Removing no rule counts as a failure of the request. The row is marked as deleted all the same,
// so a caller cannot conclude from code 7 that nothing has changed.
TEST_P(RegistryDelete, AnApiNoRoleHoldsAnswersFailureButStaysDeleted) {
    const auto id = AddApi("/orphan", "GET");
    Answer a = Post("/api/deleteApi", {{"ID", id}});
    EXPECT_EQ(a.code, 7);
    EXPECT_EQ(a.msg, kDeleteFailed);
    // The logged cause is the path, a colon, the method and a fixed text, joined without a space.
    EXPECT_THAT(LoggedErrors("删除失败!"), ElementsAre("/orphan:GETcasbin同步清理失败"));
    EXPECT_TRUE(SoftDeleted(id));

    // Deleting the same id again fails too. Only the answer is checked, not the logged cause.
    Answer again = Post("/api/deleteApi", {{"ID", id}});
    EXPECT_EQ(again.msg, kDeleteFailed);
    EXPECT_EQ(Post("/api/deleteApi", {{"ID", 0}}).msg, "ID值不能为空");
}

// /b is held by two roles, so its cleanup has to remove two rules, while /c is not in the request
// and must keep both its row and its rule.
TEST_P(RegistryDelete, ByIdsRemovesEachApisRules) {
    const auto a = AddApi("/a", "POST");
    const auto b = AddApi("/b", "GET");
    const auto c = AddApi("/c", "PUT");
    ASSERT_EQ(SetRules(888, {{"/a", "POST"}, {"/b", "GET"}, {"/c", "PUT"}}).code, 0);
    ASSERT_EQ(SetRules(9528, {{"/b", "GET"}}).code, 0);

    // In the JSON initializer {a, b} becomes an array because its elements are numbers. Call is
    // used because the route needs the DELETE method, with the ids sent in the body.
    Answer done = Call("DELETE", "/api/deleteApisByIds", json{{"ids", {a, b}}}.dump());
    ASSERT_EQ(done.code, 0) << done.msg;
    EXPECT_EQ(done.msg, kDeleted);
    EXPECT_TRUE(SoftDeleted(a));
    EXPECT_TRUE(SoftDeleted(b));
    EXPECT_FALSE(SoftDeleted(c));
    EXPECT_THAT(StoredRules(), ElementsAre(Rule{"888", "/c", "PUT"}));

    // Only DELETE reaches the handler.
    EXPECT_EQ(Call("POST", "/api/deleteApisByIds", json{{"ids", {c}}}.dump()).status, 404);
    // The 404 above is the HTTP status and not the code in the answer body; the row of c shows
    // that the request had no effect.
    EXPECT_FALSE(SoftDeleted(c));
}

TEST_P(RegistryDelete, ByIdsStopsAtTheFirstApiWithoutRules) {
    const auto a = AddApi("/a", "POST");
    const auto b = AddApi("/b", "GET");  // no role holds it
    const auto c = AddApi("/c", "PUT");
    // No rule is stored for /b, which puts the failure in the middle of the ids. The rule of /a is
    // cleaned before it, and the rule of /c tells stopping at the failure from skipping over it.
    ASSERT_EQ(SetRules(888, {{"/a", "POST"}, {"/c", "PUT"}}).code, 0);

    Answer failed = Call("DELETE", "/api/deleteApisByIds", json{{"ids", {a, b, c}}}.dump());
    EXPECT_EQ(failed.code, 7);
    EXPECT_EQ(failed.msg, kDeleteFailed);
    EXPECT_THAT(LoggedErrors("删除失败!"), ElementsAre("/b:GETcasbin同步清理失败"));
    // All three rows went in one statement; the rules of the API after the failing one stay.
    EXPECT_TRUE(SoftDeleted(a));
    EXPECT_TRUE(SoftDeleted(b));
    EXPECT_TRUE(SoftDeleted(c));
    EXPECT_THAT(StoredRules(), ElementsAre(Rule{"888", "/c", "PUT"}));
}

// --- updateCasbin, getPolicyPathByAuthorityId -------------------------------------------------------------------

API_REGISTRY_SUITE(RegistryRules);

// An update gives the role's whole new set: pairs that are not in the request are dropped, and
// other roles are not touched.
TEST_P(RegistryRules, UpdateReplacesARolesRules) {
    ASSERT_EQ(SetRules(888, {{"/a", "POST"}, {"/b", "GET"}}).code, 0);
    ASSERT_EQ(SetRules(9528, {{"/a", "POST"}}).code, 0);

    Answer replaced = SetRules(888, {{"/c", "PUT"}, {"/user/:id", "GET"}});
    ASSERT_EQ(replaced.code, 0) << replaced.msg;
    EXPECT_EQ(replaced.msg, kUpdated);
    // The rules of 9528 now come first because those of 888 were removed and added again behind
    // them.
    EXPECT_THAT(StoredRules(),
                ElementsAre(Rule{"9528", "/a", "POST"}, Rule{"888", "/c", "PUT"}, Rule{"888", "/user/:id", "GET"}));

    Answer paths = Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 888}});
    ASSERT_EQ(paths.code, 0) << paths.msg;
    EXPECT_EQ(paths.msg, kGot);
    EXPECT_EQ(paths.data["paths"],
              json::parse(R"([{"path":"/c","method":"PUT"},{"path":"/user/:id","method":"GET"}])"));
    // The change is seen by the next decision.
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("888", "/user/5", "GET"));
    // ":id" stands for exactly one path segment: /user/5 is allowed, /user/5/x is not.
    EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("888", "/user/5/x", "GET"));
    EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("888", "/a", "POST"));
    EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("9528", "/a", "POST"));
}

// A refused batch must leave no trace in three places: the stored rules, the answer with the
// role's paths, and the decisions of the running engine.
TEST_P(RegistryRules, RefusedBatchesLeaveTheOldRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    ASSERT_EQ(SetRules(888, {{"/a", "POST"}, {"/b", "GET"}}).code, 0);
    // In the second case the first /d is valid on its own and only its repetition is refused, so a
    // batch applied halfway would leave /d behind and fail the checks below.
    for (const Case& tc : std::vector<Case>{{"empty list", {}}, {"one pair twice", {{"/d", "GET"}, {"/d", "GET"}}}}) {
        SCOPED_TRACE(tc.name);
        Answer a = SetRules(888, tc.pairs);
        EXPECT_EQ(a.code, 7);
        EXPECT_EQ(a.msg, kUpdateFailed);
        EXPECT_THAT(StoredRules(), ElementsAre(Rule{"888", "/a", "POST"}, Rule{"888", "/b", "GET"}));
        Answer paths = Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 888}});
        EXPECT_EQ(paths.data["paths"], json::parse(R"([{"path":"/a","method":"POST"},{"path":"/b","method":"GET"}])"));
        EXPECT_TRUE(testsupport::SystemServices().casbin_service.Enforce("888", "/a", "POST"));
        EXPECT_FALSE(testsupport::SystemServices().casbin_service.Enforce("888", "/d", "GET"));
    }
    // The log builds up over the loop, which gives one entry for each case. The empty list and the
    // repeated pair log the same cause.
    EXPECT_THAT(LoggedErrors("更新失败!"),
                ElementsAre("存在相同api,添加失败,请联系管理员", "存在相同api,添加失败,请联系管理员"));
}

// Separates a role that is missing or zero, which breaks the rule, from one that is merely
// unknown, which succeeds with an empty list.
TEST_P(RegistryRules, RefusesAMissingRoleAndAnswersEmptyForAnUnknownOne) {
    EXPECT_EQ(SetRules(0, {{"/a", "POST"}}).msg, "AuthorityId值不能为空");
    EXPECT_EQ(Post("/casbin/getPolicyPathByAuthorityId", json::object()).msg, "AuthorityId值不能为空");
    // Only the code is checked, because -1 already fails to decode as an unsigned number and the
    // message is the decoder's.
    EXPECT_EQ(Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", -1}}).code, 7);  // not unsigned

    Answer unknown = Post("/casbin/getPolicyPathByAuthorityId", {{"authorityId", 4242}});
    ASSERT_EQ(unknown.code, 0) << unknown.msg;
    EXPECT_EQ(unknown.data["paths"], json::array());
    // The request for role 0 was refused before it could store its rule.
    EXPECT_THAT(StoredRules(), IsEmpty());
}

}  // namespace
