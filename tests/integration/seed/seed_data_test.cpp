// What a fresh primary database holds after the seed: every set, row by row where the console relies on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/policy/sql_adapter.h"
#include "seed_fixture.h"
#include "support/console_tables.h"
#include "utils/bcrypt.h"

namespace seedtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// Runs the registered seed initializers on an empty database and compares the rows they leave with
// literal expectations. Each test builds a context, calls RunAll, which makes missing tables and
// then inserts missing sets, and reads the result back with plain SQL through Col, One and Count.
// Many expectations name rows by id, so the order in which the seed inserts is part of what is
// checked. The texts are those of the "zh" language, and the URLs, passwords and user details come
// from the configuration set in SetUp.
const std::vector<std::string> kSeedOrder = {"sys_apis",
                                             "casbin_rule",
                                             "sys_authorities",
                                             "sys_dictionaries",
                                             "sys_dictionary_details",
                                             "sys_base_menus",
                                             "sys_users",
                                             "sys_menu_authorities",
                                             "exa_file_upload_and_downloads"};

TEST_P(Seed, AFreshDatabaseGetsEverySetInRegistrationOrder) {
    InitContext ctx = Context();
    // RunAll returns the names of the sets that inserted, in the order they ran. The
    // table-creating initializer is registered too but is not in the list, so it has to report its
    // data as already present.
    EXPECT_THAT(RunAll(ctx), ElementsAreArray(kSeedOrder));

    // The console's eighteen tables, the link tables of the roles, and nothing of the seed is left undone.
    for (const std::string& table : dbtest::ConsoleTableNames()) EXPECT_TRUE(scratch->HasTable(table)) << table;
    // Asks each initializer again after the run; a set that still reported missing data would be
    // inserted a second time by the next run.
    for (const auto& o : initializers)
        EXPECT_TRUE(o.initializer->DataInserted(ctx)) << o.initializer->InitializerName();

    // Every set hands its rows on.
    for (const char* key :
         {"sys_apis", "casbin_rule", "sys_authorities", "sys_dictionaries", "sys_base_menus", "sys_users"})
        EXPECT_TRUE(ctx.count(key)) << key;
}

TEST_P(Seed, ASecondRunInsertsNothing) {
    InitContext first = Context();
    RunAll(first);
    // These are table names, not initializer names: the role links add three tables, and the set
    // called sys_menu_authorities shows up as rows of sys_authority_menus.
    const std::vector<std::string> tables = {"sys_apis",
                                             "casbin_rule",
                                             "sys_authorities",
                                             "sys_dictionaries",
                                             "sys_dictionary_details",
                                             "sys_base_menus",
                                             "sys_users",
                                             "sys_authority_menus",
                                             "sys_user_authority",
                                             "sys_data_authority_id",
                                             "exa_file_upload_and_downloads"};
    std::vector<int> before;
    for (const auto& t : tables) before.push_back(Count("SELECT count(*) FROM " + t));
    // The totals tie in with the detailed tests below: 172 rules are 93 + 39 + 40, 49 menu links
    // are 30 + 16 + 3, 4 user roles are 3 + 1, and 5 data rights are 3 + 2.
    EXPECT_THAT(before, ElementsAre(93, 172, 3, 6, 25, 31, 2, 49, 4, 5, 2));

    // A new context carries none of the rows handed on by the first run, so the sets must
    // recognise their data from the database itself.
    InitContext again = Context();
    EXPECT_THAT(RunAll(again), ElementsAre());
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(Count("SELECT count(*) FROM " + tables[i]), before[i]) << tables[i];
}

TEST_P(Seed, ApiRegistry) {
    InitContext ctx = Context();
    RunAll(ctx);
    EXPECT_EQ(Count("SELECT count(*) FROM sys_apis"), 93);
    // As many distinct pairs as rows means that no method and path combination is registered
    // twice.
    EXPECT_EQ(Count("SELECT count(DISTINCT concat(method, ' ', path)) FROM sys_apis"), 93);
    // id, method, path, group, description: groups and descriptions given as keys are in the set-up's language.
    struct Row {
        int id;
        // The columns joined with '|' in the order of the query, so that one string comparison
        // covers the whole row.
        const char* want;
    } rows[] = {
        {1, "POST|/base/login|base|用户登录(必选)"},
        {2, "POST|/jwt/jsonInBlacklist|jwt|令牌加入黑名单(退出，必选)"},
        {8, "GET|/user/getUserInfo|系统用户|获取自身信息(必选)"},
        {19, "DELETE|/api/deleteApisByIds|api|批量删除API"},
        {37, "POST|/fileUploadAndDownload/findFile|分片上传|寻找目标文件（秒传）"},
        {48, "PUT|/customer/customer|客户|更新客户"},
        {60, "POST|/autoCode/createPackage|包（pkg）生成器|生成包(package)"},
        {76, "GET|/sysDictionary/getSysDictionaryList|系统字典|获取字典列表"},
        {85, "POST|/email/emailTest|email|发送测试邮件"},
        {93, "POST|/authorityBtn/canRemoveAuthorityBtn|按钮权限|删除按钮"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(One("SELECT concat(method, '|', path, '|', api_group, '|', description) FROM sys_apis WHERE id = " +
                      std::to_string(r.id)),
                  r.want)
            << "id " << r.id;
    // Rows per group, in id order (each group's rows are consecutive).
    EXPECT_THAT(Col("SELECT api_group FROM sys_apis GROUP BY api_group ORDER BY min(id)").size(), 21u);
    // Sorting by the lowest id lists the groups as they were inserted, and the counts add up to
    // 93. For example 1 + 1 + 10 + 7 = 19, so id 19, checked above, is the last row of the fourth
    // group.
    EXPECT_THAT(Col("SELECT count(*) FROM sys_apis GROUP BY api_group ORDER BY min(id)"),
                ElementsAre("1", "1", "10", "7", "6", "2", "9", "4", "4", "3", "5", "7", "3", "4", "5", "5", "5", "3",
                            "2", "4", "3"));
}

// Role 8881's rules in the order they are stored; role 9528 has the same and then code generation.
const std::vector<std::string> kSubRoleRules = {
    "POST /base/login",
    "POST /user/admin_register",
    "POST /api/createApi",
    "POST /api/getApiList",
    "POST /api/getApiById",
    "POST /api/deleteApi",
    "POST /api/updateApi",
    "POST /api/getAllApis",
    "POST /authority/createAuthority",
    "POST /authority/deleteAuthority",
    "POST /authority/getAuthorityList",
    "POST /authority/setDataAuthority",
    "POST /menu/getMenu",
    "POST /menu/getMenuList",
    "POST /menu/addBaseMenu",
    "POST /menu/getBaseMenuTree",
    "POST /menu/addMenuAuthority",
    "POST /menu/getMenuAuthority",
    "POST /menu/deleteBaseMenu",
    "POST /menu/updateBaseMenu",
    "POST /menu/getBaseMenuById",
    "POST /user/changePassword",
    "POST /user/getUserList",
    "POST /user/setUserAuthority",
    "POST /fileUploadAndDownload/upload",
    "POST /fileUploadAndDownload/getFileList",
    "POST /fileUploadAndDownload/deleteFile",
    "POST /fileUploadAndDownload/editFileName",
    "POST /casbin/updateCasbin",
    "POST /casbin/getPolicyPathByAuthorityId",
    "POST /jwt/jsonInBlacklist",
    "POST /system/getSystemConfig",
    "POST /system/setSystemConfig",
    "POST /customer/customer",
    "PUT /customer/customer",
    "DELETE /customer/customer",
    "GET /customer/customer",
    "GET /customer/customerList",
    "GET /user/getUserInfo",
};

TEST_P(Seed, AccessRules) {
    InitContext ctx = Context();
    RunAll(ctx);
    EXPECT_EQ(Count("SELECT count(*) FROM casbin_rule"), 172);
    // An SQL comparison with '' is not true for NULL, so reaching 172 also proves that the unused
    // columns hold empty strings.
    EXPECT_EQ(Count("SELECT count(*) FROM casbin_rule WHERE ptype = 'p' AND v3 = '' AND v4 = '' AND v5 = '' AND "
                    "v6 = '' AND v7 = ''"),
              172);

    // In id order: role 888's 93 rules, then 8881's 39, then 9528's 40.
    auto roles = Col("SELECT v0 FROM casbin_rule ORDER BY id");
    // Stops here on a wrong total, before the longer comparison by position.
    ASSERT_EQ(roles.size(), 172u);
    // Builds the expected role column as three solid blocks, so a rule stored among another role's
    // rules fails even when the totals are right.
    std::vector<std::string> want(93, "888");
    want.insert(want.end(), 39, "8881");
    want.insert(want.end(), 40, "9528");
    EXPECT_EQ(roles, want);

    // v1 holds the path and v2 the method; they are swapped here to give the "METHOD /path" form
    // used by kSubRoleRules and by the registry query.
    auto rules_of = [&](const std::string& role) {
        return Col("SELECT concat(v2, ' ', v1) FROM casbin_rule WHERE v0 = '" + role + "' ORDER BY id");
    };
    EXPECT_EQ(rules_of("8881"), kSubRoleRules);
    // A copy with one rule appended at the end, which makes the 40 rules of role 9528 out of the
    // 39 of role 8881.
    auto test_role = kSubRoleRules;
    test_role.push_back("POST /autoCode/createTemp");
    EXPECT_EQ(rules_of("9528"), test_role);

    // 888: the registry without two pairs, with two pairs the registry does not list.
    auto registry = Col("SELECT concat(method, ' ', path) FROM sys_apis ORDER BY id");
    // Starts from the 93 registered pairs, drops two and adds two, so it ends at 93 again. The
    // added findFile pair differs from the dropped one only in its method, GET instead of POST.
    std::vector<std::string> normal;
    for (const auto& r : registry)
        if (r != "POST /email/emailSend" && r != "POST /fileUploadAndDownload/findFile") normal.push_back(r);
    normal.push_back("GET /fileUploadAndDownload/findFile");
    normal.push_back("PUT /sysOperationRecord/updateSysOperationRecord");
    // Compared without order, because the two added pairs are appended here while their place
    // among the stored rules is not fixed by this test.
    EXPECT_THAT(rules_of("888"), UnorderedElementsAreArray(normal));

    // The policy store reads the rows as the engine's rules.
    policy::SqlAdapter store(db, "casbin_rule");
    auto loaded = store.LoadPolicy();
    ASSERT_EQ(loaded.size(), 172u);
    // A loaded rule is role, path and method, without the type and the empty columns. The last one
    // is the extra rule of role 9528, which also shows that the adapter keeps the stored order.
    EXPECT_THAT(loaded.back(), ElementsAre("9528", "/autoCode/createTemp", "POST"));
}

TEST_P(Seed, RolesAndTheirDataRights) {
    InitContext ctx = Context();
    RunAll(ctx);
    // A parent_id of 0 marks a top-level role; only 8881 sits below another one, 888.
    EXPECT_THAT(
        Col("SELECT concat(authority_id, '|', authority_name, '|', parent_id, '|', default_router) FROM "
            "sys_authorities ORDER BY authority_id"),
        ElementsAre("888|普通用户|0|dashboard", "8881|普通用户子角色|888|dashboard", "9528|测试角色|0|dashboard"));
    // Each pair reads "role>role whose data it may see". 888 has all three roles, 9528 has itself
    // and 8881, and 8881 has no link at all, not even to itself. The query sets no order, hence
    // the unordered match.
    EXPECT_THAT(Col("SELECT concat(sys_authority_authority_id, '>', data_authority_id_authority_id) FROM "
                    "sys_data_authority_id"),
                testing::UnorderedElementsAre("888>888", "888>9528", "888>8881", "9528>9528", "9528>8881"));
}

TEST_P(Seed, MenusTheirParentsAndRoleLinks) {
    InitContext ctx = Context();
    RunAll(ctx);
    auto ids = Col("SELECT id FROM sys_base_menus ORDER BY id");
    // With 31 rows, a first id of 1 and a last id of 31, the unique ids have no gaps, which the
    // id-based checks below build on.
    ASSERT_EQ(ids.size(), 31u);
    EXPECT_EQ(ids.front(), "1");
    EXPECT_EQ(ids.back(), "31");

    // Each parent named by id is the menu the tree needs.
    EXPECT_THAT(Col("SELECT DISTINCT parent_id FROM sys_base_menus WHERE parent_id <> '0' ORDER BY parent_id"),
                UnorderedElementsAreArray({"3", "9", "14", "27"}));
    // Ties a parent's id to its path and its number of children. Menus refer to parents by id, so
    // a row that shifted would silently hang a subtree under the wrong menu. The children add up
    // to 7 + 5 + 6 + 4 = 22, which leaves 9 of the 31 menus at the top level.
    struct Parent {
        const char* id;
        const char* path;
        int children;
    } parents[] = {{"3", "admin", 7}, {"9", "example", 5}, {"14", "systemTools", 6}, {"27", "plugin", 4}};
    for (const auto& p : parents) {
        EXPECT_EQ(One(std::string("SELECT path FROM sys_base_menus WHERE id = ") + p.id), p.path);
        // parent_id is compared with a quoted value, unlike the numeric id in the query above.
        EXPECT_EQ(Count(std::string("SELECT count(*) FROM sys_base_menus WHERE parent_id = '") + p.id + "'"),
                  p.children)
            << p.path;
    }
    // ":id" and "${id}" are stored as they stand; the seed must not fill them in. This is also the
    // one row with an active_name, as the next count confirms.
    EXPECT_EQ(
        One("SELECT concat(path, '|', name, '|', component, '|', sort, '|', title, '|', icon, '|', active_name) "
            "FROM sys_base_menus WHERE id = 19"),
        "dictionaryDetail/:id|dictionaryDetail|view/superAdmin/dictionary/sysDictionaryDetail.vue|1|字典详情-${id}"
        "|list|dictionary");
    EXPECT_EQ(Count("SELECT count(*) FROM sys_base_menus WHERE active_name <> ''"), 1);
    // The configured site URL serves as both path and name of this menu.
    EXPECT_EQ(One("SELECT concat(path, '|', name, '|', component) FROM sys_base_menus WHERE id = 22"),
              std::string(kSiteUrl) + "|" + kSiteUrl + "|/");
    // Here the configured URL also fills the component, and the row belongs under menu 27, the
    // plugin parent.
    EXPECT_EQ(One("SELECT concat(path, '|', name, '|', component, '|', parent_id) FROM sys_base_menus WHERE id = 28"),
              std::string(kMarketUrl) + "|" + kMarketUrl + "|" + kMarketUrl + "|27");
    EXPECT_THAT(Col("SELECT id FROM sys_base_menus WHERE keep_alive = true ORDER BY id"),
                ElementsAre("5", "6", "15", "16"));
    EXPECT_THAT(Col("SELECT id FROM sys_base_menus WHERE hidden = true ORDER BY id"), ElementsAre("8", "19", "25"));
    // One count covers three columns: a single row with any of these values set would make it
    // non-zero.
    EXPECT_EQ(Count("SELECT count(*) FROM sys_base_menus WHERE menu_level <> 0 OR default_menu = true OR "
                    "close_tab = true"),
              0);
    // Counts can't be negative, so the sum is zero only when both tables are empty.
    EXPECT_EQ(Count("SELECT count(*) FROM sys_base_menu_parameters") + Count("SELECT count(*) FROM "
                                                                             "sys_base_menu_btns"),
              0);

    // The ids come back as text but must be sorted as numbers, with 2 before 10, to match the
    // lists built below.
    auto menus_of = [&](const std::string& role) {
        return Col("SELECT sys_base_menu_id FROM sys_authority_menus WHERE sys_authority_authority_id = " + role +
                   " ORDER BY sys_base_menu_id");
    };
    // Turns a list of ids into the strings that Col returns; it does not fill in the numbers
    // between them.
    auto range = [](std::vector<int> ids) {
        std::vector<std::string> out;
        for (int i : ids) out.push_back(std::to_string(i));
        return out;
    };
    // normal gets 30 ids (1 to 31 without 21) and sub gets 16 (1 to 17 without 13). With the three
    // of role 9528 that makes the 49 links counted in ASecondRunInsertsNothing.
    std::vector<int> normal, sub;
    for (int i = 1; i <= 31; ++i)
        if (i != 21) normal.push_back(i);
    for (int i = 1; i <= 17; ++i)
        if (i != 13) sub.push_back(i);
    EXPECT_EQ(menus_of("888"), range(normal)) << "888 lacks the plug-in uploader (row 21)";
    EXPECT_EQ(menus_of("9528"), range({1, 2, 8}));
    EXPECT_EQ(menus_of("8881"), range(sub)) << "8881: rows 1-12, then 14-17";
}

TEST_P(Seed, UsersAndTheirRoles) {
    InitContext ctx = Context();
    RunAll(ctx);
    EXPECT_THAT(
        Col("SELECT concat(username, '|', nick_name, '|', authority_id, '|', header_img, '|', email, '|', phone, '|', "
            "side_mode, '|', base_color, '|', active_color, '|', enable) FROM sys_users ORDER BY id"),
        ElementsAre("admin|Site Owner|888|https://img.example.org/admin.png|owner@example.org|17611111111|dark|#fff|"
                    "#1890ff|1",
                    "demo_user|用户1|9528|https://img.example.org/demo.png|demo@example.org|17611111111|dark|#fff|"
                    "#1890ff|1"));
    // The values are generated, so only their difference and their form can be checked. The
    // pattern is that of a random (version 4) UUID: a 4 opens the third group, and 8, 9, a or b
    // opens the fourth.
    auto uuids = Col("SELECT uuid FROM sys_users ORDER BY id");
    ASSERT_EQ(uuids.size(), 2u);
    EXPECT_NE(uuids[0], uuids[1]);
    for (const auto& u : uuids)
        EXPECT_THAT(u, testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

    // Sorted by id like the users above, so index 0 is admin and index 1 is demo_user.
    auto hashes = Col("SELECT password FROM sys_users ORDER BY id");
    ASSERT_EQ(hashes.size(), 2u);
    for (const auto& h : hashes) EXPECT_TRUE(h.starts_with("$2a$10$")) << "bcrypt with cost 10";
    // A bcrypt hash contains its own salt and can't be compared with a fixed text, so the
    // passwords configured in SetUp are verified against it. The crossed check that follows shows
    // that the two accounts did not get the same password.
    EXPECT_TRUE(utils::BcryptCheck(kAdminPassword, hashes[0]));
    EXPECT_TRUE(utils::BcryptCheck(kDemoPassword, hashes[1]));
    EXPECT_FALSE(utils::BcryptCheck(kAdminPassword, hashes[1]));

    // Reads the roles a user holds from the link table, which is separate from the authority_id in
    // sys_users, the role the user currently acts as.
    auto roles_of = [&](const std::string& name) {
        return Col(
            "SELECT ua.sys_authority_authority_id FROM sys_user_authority ua JOIN sys_users u ON u.id = "
            "ua.sys_user_id WHERE u.username = '" +
            name + "' ORDER BY ua.sys_authority_authority_id");
    };
    EXPECT_THAT(roles_of("admin"), ElementsAre("888", "8881", "9528"));
    EXPECT_THAT(roles_of("demo_user"), ElementsAre("888")) << "acts as 9528 but holds only 888";
}

TEST_P(Seed, DictionariesAndTheirEntries) {
    InitContext ctx = Context();
    RunAll(ctx);
    // "desc" is a reserved word in SQL, so Ident quotes the column name as the connected database
    // requires.
    EXPECT_THAT(
        Col("SELECT concat(id, '|', name, '|', type, '|', " + db->Ident("desc") +
            ") FROM sys_dictionaries ORDER BY id"),
        ElementsAre("1|性别|gender|性别字典", "2|数据库int类型|int|int类型对应的数据库类型",
                    "3|数据库日期类型|time.Time|日期类型对应的数据库类型", "4|数据库浮点型|float64|数据库浮点型",
                    "5|数据库字符串|string|数据库字符串", "6|数据库bool类型|bool|数据库bool类型"));
    EXPECT_EQ(Count("SELECT count(*) FROM sys_dictionaries WHERE status = true"), 6);

    EXPECT_EQ(Count("SELECT count(*) FROM sys_dictionary_details WHERE status = true"), 25);
    // Entries per dictionary in the order of dictionary ids; they add up to the 25 rows counted
    // above.
    EXPECT_THAT(Col("SELECT count(*) FROM sys_dictionary_details GROUP BY sys_dictionary_id ORDER BY "
                    "sys_dictionary_id"),
                ElementsAre("2", "4", "5", "3", "10", "1"));
    // label|value|sort|dictionary, by id: entries are numbered in the dictionaries' order.
    struct Row {
        int id;
        // Several samples sit at the edge of a dictionary, where wrong numbering would show. The
        // first two dictionaries have 2 + 4 = 6 entries, so id 6 is the last of dictionary 2 and
        // id 7 opens dictionary 3. Likewise 24 closes dictionary 5 and 25 is the only entry of
        // dictionary 6.
        const char* want;
    } rows[] = {{1, "男|1|1|1"},         {2, "女|2|2|1"},       {6, "bigint|4|4|2"},    {7, "date|0|0|3"},
                {11, "timestamp|5|5|3"}, {14, "decimal|2|2|4"}, {24, "longtext|9|9|5"}, {25, "tinyint|0|0|6"}};
    for (const auto& r : rows)
        EXPECT_EQ(One("SELECT concat(label, '|', value, '|', sort, '|', sys_dictionary_id) FROM sys_dictionary_details "
                      "WHERE id = " +
                      std::to_string(r.id)),
                  r.want)
            << "id " << r.id;
}

TEST_P(Seed, ExampleFiles) {
    InitContext ctx = Context();
    RunAll(ctx);
    // The URLs are the ones configured in SetUp, so the rows must take them from the settings.
    EXPECT_THAT(Col("SELECT concat(id, '|', name, '|', tag, '|', url) FROM exa_file_upload_and_downloads ORDER BY id"),
                ElementsAre(std::string("1|10.png|png|") + kFileUrl, std::string("2|logo.png|png|") + kLogoUrl));
    // "key" is reserved in MySQL and needs quoting too. The stored key differs from the display
    // name checked above.
    EXPECT_THAT(Col("SELECT " + db->Ident("key") + " FROM exa_file_upload_and_downloads ORDER BY id"),
                ElementsAre("158787308910.png", "1587973709logo.png"));
}

// Runs each Seed test once per database kind, including those in records_test.cpp when linked into
// the same program. KindName supplies the suffix, as in Databases/Seed.ApiRegistry/MySQL.
INSTANTIATE_TEST_SUITE_P(Databases, Seed, ::testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres), KindName);

}  // namespace
}  // namespace seedtest
