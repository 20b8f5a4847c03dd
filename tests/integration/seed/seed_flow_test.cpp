// How the seed sets behave around the data: their answers without a database, the failures they report, the
// language of their texts and the initial passwords.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "global/global.h"
#include "model/system/sys_user.h"
#include "seed_fixture.h"
#include "support/captured_stdout.h"
#include "utils/bcrypt.h"

namespace seedtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the seed sets through a parameterized fixture and compares their answers, failure texts and
// stored rows with expected values. A test fetches a set by name, hands it a context and looks at
// the boolean answer, the text of the exception or the tables afterwards. The context carries the
// language of the set-up and the values one set provides to later ones, so contexts are chained by
// assigning each result back. Tests that loop over cases share one database between rows, so they
// drop the tables whenever a row must start afresh.
const std::vector<std::string> kSeedNames = {"sys_apis",
                                             "casbin_rule",
                                             "sys_authorities",
                                             "sys_dictionaries",
                                             "sys_dictionary_details",
                                             "sys_base_menus",
                                             "sys_users",
                                             "sys_menu_authorities",
                                             "exa_file_upload_and_downloads"};

// The text an initializer's call fails with; empty when it does not fail.
template <class F>
std::string Failure(F&& call) {
    // Only the text of the exception is kept, and whatever the call returns is dropped. An
    // exception with an empty text would look like success, and one not derived from
    // std::exception passes through to the test framework.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The two questions answer false without throwing, while the two writing calls throw. A caller may
// therefore ask any set before a database exists, but cannot start seeding by mistake.
TEST_P(Seed, WithoutADatabaseEverySetAnswersNoAndRefuses) {
    // The language is present so that the missing database handle is what the calls trip over, not
    // a missing language.
    const InitContext no_db = {{service::system::kInitLanguageKey, std::string("zh")}};
    for (const auto& name : kSeedNames) {
        auto init = Named(name);
        ASSERT_TRUE(init);
        EXPECT_FALSE(init->DataInserted(no_db)) << name;
        EXPECT_FALSE(init->TableCreated(no_db)) << name;
        EXPECT_EQ(Failure([&] { init->InitializeData(no_db); }), "missing db in context") << name;
    }
    // The menu grants have no table of their own; every other set refuses to migrate without a handle.
    for (const auto& name : kSeedNames)
        if (name != "sys_menu_authorities")
            EXPECT_EQ(Failure([&] { Named(name)->MigrateTable(no_db); }), "missing db in context") << name;
}

// Having the tables is not enough to count as seeded: the answer depends on rows, so migrated but
// empty tables must still give false.
TEST_P(Seed, OnEmptyTablesNoSetCountsAsInserted) {
    MigrateAll();
    InitContext ctx = Context();
    for (const auto& name : kSeedNames) EXPECT_FALSE(Named(name)->DataInserted(ctx)) << name;
    // The menu grants' tables come with the roles and menus: the set itself never reports its tables.
    EXPECT_FALSE(Named("sys_menu_authorities")->TableCreated(ctx));
    for (const auto& name : kSeedNames)
        if (name != "sys_menu_authorities") EXPECT_TRUE(Named(name)->TableCreated(ctx)) << name;
}

// A failing look-up: six sets take it for data already there (and are skipped), three for data missing.
TEST_P(Seed, ALookupErrorCountsAsInsertedOnlyForTheIndependentSets) {
    // For the last three rows the dropped table is not always the set's own:
    // sys_dictionary_details is looked up through sys_dictionaries, and sys_menu_authorities
    // through sys_authorities.
    struct Case {
        const char* name;
        const char* dropped;  // the table the marker look-up reads
        bool inserted;
    } cases[] = {
        {"sys_apis", "sys_apis", true},
        {"casbin_rule", "casbin_rule", true},
        {"sys_authorities", "sys_authorities", true},
        {"sys_dictionaries", "sys_dictionaries", true},
        {"sys_base_menus", "sys_base_menus", true},
        {"exa_file_upload_and_downloads", "exa_file_upload_and_downloads", true},
        {"sys_dictionary_details", "sys_dictionaries", false},
        {"sys_users", "sys_users", false},
        {"sys_menu_authorities", "sys_authorities", false},
    };
    for (const auto& c : cases) {
        // The test never migrates, so the table may not exist yet; IF EXISTS lets the statement
        // pass either way, and the look-up after it meets a missing table in both cases.
        scratch->Exec(std::string("DROP TABLE IF EXISTS ") + c.dropped);
        EXPECT_EQ(Named(c.name)->DataInserted(Context()), c.inserted) << c.name;
    }
}

TEST_P(Seed, ADependentSetRunAloneNamesWhatIsMissing) {
    MigrateAll();
    struct Case {
        const char* name;
        std::vector<std::string> provided;  // sets run before it, each on its own context
        // Compared in full, not as a prefix, so the wording after the colon counts too.
        const char* want;
    } cases[] = {
        {"sys_dictionary_details", {}, "未找到 sys_dictionaries 表初始化数据: missing dependent value in context"},
        {"sys_users", {}, "创建 [用户-权限] 关联失败, 未找到权限表初始化数据: missing dependent value in context"},
        {"sys_menu_authorities",
         {},
         "创建 [菜单-权限] 关联失败, 未找到权限表初始化数据: missing dependent value in context"},
        {"sys_menu_authorities", {"sys_authorities"}, "创建 [菜单-权限] 关联失败, 未找到菜单表初始化数据"},
    };
    // The two sys_menu_authorities rows show the order of its checks: with nothing provided it
    // stops at the roles, and with sys_authorities run first it gets past them and stops at the
    // menus.
    for (const auto& c : cases) {
        InitContext ctx = Context();
        // Assigning the result back is what makes the provided value visible to the set under
        // test. The tables are migrated once for all rows, so a set named in two rows would be run
        // again on tables it had already filled.
        for (const auto& p : c.provided) ctx = Named(p)->InitializeData(ctx);
        EXPECT_EQ(Failure([&] { Named(c.name)->InitializeData(ctx); }), c.want) << c.name;
    }
}

// The roles are there from an earlier run, so their set is skipped and hands nothing on: the users cannot be
// linked to them.
TEST_P(Seed, ASkippedProviderLeavesItsDependentsWithoutTheirValue) {
    MigrateAll();
    // The returned context is dropped on purpose: the rows stay in the database, but the next
    // context knows nothing of them, as in a second run of the set-up.
    Named("sys_authorities")->InitializeData(Context());
    InitContext ctx = Context();
    EXPECT_EQ(Failure([&] { RunAll(ctx); }),
              "创建 [用户-权限] 关联失败, 未找到权限表初始化数据: missing dependent value in context");
    // The missing entry shows the set was skipped, since running it would have put its value into
    // the context.
    EXPECT_FALSE(ctx.count("sys_authorities"));
}

TEST_P(Seed, AFailingInsertIsWrappedWithTheSetsText) {
    struct Case {
        const char* name;
        const char* language;
        std::vector<std::string> provided;  // sets run first, their context entries handed on
        const char* dropped;                // the table whose loss makes the insert fail
        // Checked as a prefix because the database's wording after it is not fixed here.
        const char* want;                   // the failure text before the database's own
    } cases[] = {
        {"sys_apis", "zh", {}, "sys_apis", "sys_apis 表数据初始化失败!: "},
        {"sys_apis", "en", {}, "sys_apis", "sys_apis table data initialization failed!: "},
        {"casbin_rule", "zh", {}, "casbin_rule", "Casbin 表 (casbin_rule) 数据初始化失败!: "},
        {"sys_authorities", "zh", {}, "sys_authorities", "sys_authorities 表数据初始化失败!: "},
        {"sys_authorities",
         "en",
         {},
         "sys_data_authority_id",
         "sys_data_authority_id table data initialization failed!: "},
        {"sys_dictionaries", "en", {}, "sys_dictionaries", "sys_dictionaries general.tabelDataInitFail: "},
        {"sys_dictionary_details",
         "zh",
         {"sys_dictionaries"},
         "sys_dictionary_details",
         "sys_dictionary_details general.tabelDataInitFail: "},
        {"sys_base_menus", "zh", {}, "sys_base_menus", "sys_base_menus 表数据初始化失败!: "},
        {"sys_users", "zh", {}, "sys_users", "sys_users 系统用户: "},
        {"sys_users", "en", {}, "sys_users", "sys_users System users: "},
        {"exa_file_upload_and_downloads",
         "zh",
         {},
         "exa_file_upload_and_downloads",
         "exa_file_upload_and_downloads表数据初始化失败!: "},
    };
    for (const auto& c : cases) {
        InitContext ctx = Context(c.language);
        for (const auto& p : c.provided) ctx = Named(p)->InitializeData(Named(p)->MigrateTable(ctx));
        // Migration has to come before the drop: DROP TABLE without IF EXISTS needs the table to
        // be there, and migrating afterwards would bring it back and let the insert succeed.
        ctx = Named(c.name)->MigrateTable(ctx);
        scratch->Exec(std::string("DROP TABLE ") + c.dropped);
        std::string failure = Failure([&] { Named(c.name)->InitializeData(ctx); });
        EXPECT_THAT(failure, StartsWith(c.want)) << c.name << " " << c.language;
        // Strictly longer than the prefix, so a wrapper that swallowed the database's message
        // would fail here.
        EXPECT_GT(failure.size(), std::string(c.want).size()) << "the database's own text follows";
        // The next row may use the same set in another language, so nothing created by this row
        // may remain.
        for (const char* t : {"sys_apis", "casbin_rule", "sys_dictionary_details", "sys_data_authority_id",
                              "sys_authority_menus", "sys_user_authority", "sys_authorities", "sys_dictionaries",
                              "sys_base_menus", "sys_users", "exa_file_upload_and_downloads"})
            scratch->Exec(std::string("DROP TABLE IF EXISTS ") + t);
    }
}

// Texts given as message keys follow the language of the operator who started the set-up; literal texts do not.
TEST_P(Seed, TextsFollowTheLanguageOfTheSetUp) {
    struct Case {
        const char* language;
        const char* api1;    // description from a key
        const char* group3;  // group from a key
        const char* role888;
        const char* bool_dictionary;
        const char* male;
        bool details_marker_found;  // the entries' marker looks for the dictionary by its Chinese name
    } cases[] = {
        {"zh", "用户登录(必选)", "系统用户", "普通用户", "数据库bool类型", "男", true},
        {"en", "User login (required)", "System users", "Normal user", "Database boolean types", "Male", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Without this the rows of the "zh" pass would make sets count as inserted in the "en"
        // pass, and the Chinese texts would still be read.
        for (const char* t : {"sys_apis", "casbin_rule", "sys_authorities", "sys_dictionaries",
                              "sys_dictionary_details", "sys_base_menus", "sys_users", "sys_authority_menus",
                              "sys_user_authority", "sys_data_authority_id", "exa_file_upload_and_downloads"})
            scratch->Exec(std::string("DROP TABLE IF EXISTS ") + t);

        InitContext ctx = Context(c.language);
        // Nine is the number of names in kSeedNames: every set ran and none was skipped, starting
        // from no tables at all.
        EXPECT_EQ(RunAll(ctx).size(), 9u);
        EXPECT_EQ(One("SELECT description FROM sys_apis WHERE id = 1"), c.api1);
        EXPECT_EQ(One("SELECT api_group FROM sys_apis WHERE id = 3"), c.group3);
        // This text, like those of id 60 and of menu 1, is expected in Chinese in both passes
        // because it is stored as a literal.
        EXPECT_EQ(One("SELECT description FROM sys_apis WHERE id = 37"), "寻找目标文件（秒传）");
        EXPECT_EQ(One("SELECT api_group FROM sys_apis WHERE id = 60"), "包（pkg）生成器");
        EXPECT_EQ(One("SELECT authority_name FROM sys_authorities WHERE authority_id = 888"), c.role888);
        EXPECT_EQ(One("SELECT name FROM sys_dictionaries WHERE type = 'bool'"), c.bool_dictionary);
        EXPECT_EQ(One("SELECT label FROM sys_dictionary_details WHERE id = 1"), c.male);
        EXPECT_EQ(One("SELECT title FROM sys_base_menus WHERE id = 1"), "仪表盘");
        // In the "en" pass the entries are stored, as the label check above shows, yet the answer
        // is false because the dictionary carries its English name.
        EXPECT_EQ(Named("sys_dictionary_details")->DataInserted(ctx), c.details_marker_found);
    }
}

TEST_P(Seed, ADrawnAdminPasswordIsPrintedOnceAndStoredOnlyAsItsHash) {
    // Empty passwords in the configuration make the set draw random ones.
    global::UpdateConfig([](config::Server& s) {
        s.system.init_admin_password.clear();
        s.system.init_demo_password.clear();
    });
    testing::internal::CaptureStdout();
    InitContext ctx = Context();
    std::vector<std::string> inserted;
    // Failure holds back an exception so that the capture is always ended on the next line and the
    // text can be reported after it.
    std::string failure = Failure([&] { inserted = RunAll(ctx); });
    std::string out = testsupport::CapturedStdout();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(inserted.size(), 9u);

    std::smatch m;
    // The password must be one unbroken run of non-blank characters reaching to the end of the
    // line; the group picks it out for the checks below.
    const std::regex line("Initial password of console user admin \\(shown only once\\): ([^\\s]+)\n");
    ASSERT_TRUE(std::regex_search(out, m, line)) << out;
    const std::string password = m[1];
    EXPECT_GE(password.size(), 20u);
    EXPECT_EQ(out.find(password), out.rfind(password)) << "printed once";
    std::istringstream lines(out);
    int password_lines = 0;
    // Each line adds 0 or 1. The announcement itself contains "password", so a total of 1 means no
    // other line mentions one.
    for (std::string l; std::getline(lines, l);) password_lines += l.find("password") != std::string::npos;
    EXPECT_EQ(password_lines, 1) << out;
    EXPECT_THAT(out, Not(HasSubstr("demo_user"))) << "the demo user's password is never shown";

    // Ordering by id puts admin at index 0 and demo_user at index 1, which the checks below rely
    // on.
    auto hashes = Col("SELECT password FROM sys_users ORDER BY id");
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_TRUE(utils::BcryptCheck(password, hashes[0]));
    EXPECT_FALSE(utils::BcryptCheck(password, hashes[1])) << "demo_user draws its own";
    // The cleared setting must not be hashed as it stands, or demo_user could log in with an empty
    // password.
    EXPECT_FALSE(utils::BcryptCheck("", hashes[1]));

    // Nowhere else: not in any column of the users, not in a log entry, not in what the set hands on.
    for (const char* column : {"uuid", "username", "password", "nick_name", "header_img", "email", "phone"})
        for (const auto& v : Col(std::string("SELECT ") + column + " FROM sys_users"))
            EXPECT_THAT(v, Not(HasSubstr(password))) << column;
    EXPECT_THAT(log->Text(), Not(HasSubstr(password)));
    // The cast needs exactly this vector type and throws on any other, so a change to what the set
    // hands on shows up here.
    auto users = std::any_cast<std::vector<model::system::SysUser>>(ctx.at("sys_users"));
    for (const auto& u : users) EXPECT_THAT(u.Password, Not(HasSubstr(password)));
}

TEST_P(Seed, ASetAdminPasswordIsNeverPrinted) {
    testing::internal::CaptureStdout();
    InitContext ctx = Context();
    RunAll(ctx);
    std::string out = testsupport::CapturedStdout();
    EXPECT_THAT(out, Not(HasSubstr("Initial password")));
    EXPECT_THAT(out, Not(HasSubstr(kAdminPassword)));
    EXPECT_THAT(out, Not(HasSubstr(kDemoPassword)));
    EXPECT_THAT(log->Text(), Not(HasSubstr(kAdminPassword)));
    // Shows that the configured password was really stored, so the silence checked above is not
    // that of a set that never ran.
    EXPECT_TRUE(utils::BcryptCheck(kAdminPassword, One("SELECT password FROM sys_users WHERE username = 'admin'")));
}

}  // namespace
}  // namespace seedtest
