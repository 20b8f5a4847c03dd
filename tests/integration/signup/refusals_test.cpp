#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/customer/signup_service.h"
#include "signup_env.h"

// Every refusal of the sign-up endpoints, one row each: what the world holds, what is asked, what comes back, and
// what must (not) have happened.
namespace {

using nlohmann::json;
using signup::Env;
using signup::Options;

enum class Match { Exact, Suffix, Contains, NonEmpty };

struct Row {
    const char* name;
    std::function<void(Options&)> options = [](Options&) {};
    std::function<void(Env&)> setup = [](Env&) {};
    std::string path = "/base/register-pg-user";
    // The request body; a string is sent as it is.
    std::function<json(Env&)> body;
    bool service_key = false;
    int code = 7;
    std::optional<std::string> data;  // nullopt: {}; "*": any non-empty text
    std::string msg;
    Match match = Match::Exact;
    std::function<void(Env&)> after = [](Env&) {};
};

// The names every row works with, unique to its test.
std::string Tag(const Env& env) { return env.prefix() + "c"; }
std::string Email(const Env& env) { return env.prefix() + "@signup.test"; }

// A main-tenant registration of user "u" with the customer tag and address of the test.
json Main(const Env& env, json extra = json::object()) {
    json b = {{"username", "u"}, {"password", "pw"},    {"user_tag", Tag(env)}, {"main_user", "1"},
              {"pid", "0"},      {"email", Email(env)}, {"code", "123456"}};
    b.update(extra);
    return b;
}

void StoreCode(Env& env, const std::string& code) {
    env.tools().Exec("INSERT INTO varnok_email (created_at, updated_at, email, code) VALUES (NOW(), NOW(), '" +
                     Email(env) + "', '" + code + "')");
}
void StoreCustomer(Env& env) {
    env.tools().Exec(
        "INSERT INTO varnok_user_token (created_at, updated_at, customer_aws_account_id, "
        "customer_identifier, product_code) VALUES (NOW(), NOW(), '1', '" +
        Tag(env) + "', 'p')");
}
// A tenant row (nothing on the cluster).
void StoreTenant(Env& env, const std::string& name, const std::string& email, const std::string& tag) {
    env.tools().Exec(
        "INSERT INTO varnok_user (created_at, updated_at, name, password, email, user_tag, main_user, "
        "pid, max_connects, supper_admin) VALUES (NOW(), NOW(), '" +
        name + "', 'x', '" + email + "', '" + tag + "', 1, 0, 0, 0)");
}
void Ready(Env& env) {  // the code and the customer a main registration needs in marketplace mode
    StoreCode(env, "123456");
    StoreCustomer(env);
    env.InsertPrivilegeTemplate();
}
void Off(Options& o) { o.marketplace = false; }

std::string Cell(const signup::Rows& rows) { return rows.empty() || !rows[0][0] ? "<none>" : *rows[0][0]; }

std::string Count(const Env& env, const std::string& sql, const std::vector<std::string>& params = {}) {
    return env.pg().One(sql, params);
}
void NothingProvisioned(Env& env) {
    EXPECT_EQ(Count(env, "SELECT count(*) FROM pg_roles WHERE left(rolname, length($1)) = $1", {env.prefix()}), "0");
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user WHERE name = 'u'").size(), 0u);
}
void NoCodeSent(Env& env) {
    EXPECT_EQ(env.Mails().size(), 0u);
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_email").size(), 0u);
}
void LoginLeftBehind(Env& env) {
    EXPECT_EQ(Count(env, "SELECT count(*) FROM pg_roles WHERE rolname = $1", {Tag(env) + "_u"}), "1");
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user WHERE name = 'u'").size(), 0u);
}

const Row kRows[] = {
    {.name = "BodyNotJson", .body = [](Env&) { return json("{"); }, .msg = "", .match = Match::NonEmpty},
    {.name = "FieldOfWrongType",
     .body =
         [](Env& e) {
             return Main(e, {{"username", 5}});
         },
     .msg = "username",
     .match = Match::Contains,
     .after = NothingProvisioned},
    {.name = "MarketplaceTagEmpty",
     .body =
         [](Env& e) {
             return Main(e, {{"user_tag", ""}});
         },
     .msg = "用户标识不能为空",
     .after = NothingProvisioned},
    {.name = "MarketplaceMainTenantWithoutEmail",
     .body =
         [](Env& e) {
             return Main(e, {{"email", ""}});
         },
     .msg = "email 不能为空"},
    {.name = "EmailAlreadyRegistered",
     .setup =
         [](Env& e) {
             Ready(e);
             StoreTenant(e, "other", Email(e), "t");
         },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "邮箱已经存在，去登录",
     .msg = "邮箱已经存在，去登录",
     .after = NothingProvisioned},
    {.name = "SubAccountWithoutEmailOnceAnEmptyEmailIsTaken",
     .setup = [](Env& e) { StoreTenant(e, "other", "", "t"); },
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"}, {"pid", "1"}, {"email", ""}});
         },
     .service_key = true,
     .code = 501,
     .data = "邮箱已经存在，去登录",
     .msg = "邮箱已经存在，去登录"},
    {.name = "CodeNeverSent",
     .setup = [](Env& e) { StoreCustomer(e); },
     .body = [](Env& e) { return Main(e); },
     .msg = "邮箱验证码不正确",
     .after = NothingProvisioned},
    {.name = "CodeWrong",
     .setup =
         [](Env& e) {
             StoreCode(e, "123456");
             StoreCustomer(e);
         },
     .body =
         [](Env& e) {
             return Main(e, {{"code", "654321"}});
         },
     .msg = "邮箱验证码不正确"},
    {.name = "OnlyTheNewestCodeCounts",
     .setup =
         [](Env& e) {
             StoreCode(e, "123456");
             StoreCode(e, "999999");
             StoreCustomer(e);
         },
     .body = [](Env& e) { return Main(e); },
     .msg = "邮箱验证码不正确"},
    {.name = "CustomerAlreadyRegistered",
     .setup =
         [](Env& e) {
             Ready(e);
             StoreTenant(e, "first", "first@signup.test", Tag(e));
         },
     .body = [](Env& e) { return Main(e); },
     .msg = "客户验证ID已经注册",
     .after = NothingProvisioned},
    {.name = "CustomerNeverResolved",
     .setup = [](Env& e) { StoreCode(e, "123456"); },
     .body = [](Env& e) { return Main(e); },
     .msg = "客户验证ID验证失败",
     .after = NothingProvisioned},
    {.name = "UserNameTaken",
     .options = Off,
     .setup = [](Env& e) { StoreTenant(e, "u", "someone@signup.test", "t"); },
     .body = [](Env& e) { return Main(e); },
     .msg = "用户名存在",
     .after =
         [](Env& e) {
             EXPECT_EQ(Count(e, "SELECT count(*) FROM pg_roles WHERE left(rolname, length($1)) = $1", {e.prefix()}),
                       "0");
             EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_user").size(), 1u);
         }},
    {.name = "ProvisioningConnectionUnusable",
     .options =
         [](Options& o) {
             o.marketplace = false;
             o.admin_password = "wrong password";
         },
     .setup = [](Env& e) { e.InsertPrivilegeTemplate(); },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "失败",
     .msg = " 请检测后重新提交",
     .match = Match::Suffix,
     .after = NothingProvisioned},
    {.name = "LimitRolesWithoutTheirTemplateRow",
     .options = Off,
     .setup = [](Env& e) { e.DropLimitRoles(); },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "创建role失败",
     .msg = "record not found 请检测后重新提交",
     .after =
         [](Env& e) {
             // The first role was made before its privilege row was missed; it stays.
             EXPECT_EQ(Count(e, "SELECT count(*) FROM pg_roles WHERE rolname = 'saas_vip1'"), "1");
             EXPECT_EQ(Count(e, "SELECT count(*) FROM pg_roles WHERE rolname = 'saas_vip2'"), "0");
             NothingProvisioned(e);
         }},
    {.name = "LoginRoleExists",
     .options = Off,
     .setup =
         [](Env& e) {
             e.InsertPrivilegeTemplate();
             e.pg().Exec("CREATE ROLE \"" + Tag(e) + "_u\"");
         },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "失败CREATE user",
     .msg = "already exists",
     .match = Match::Contains,
     .after = [](Env& e) { EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_user").size(), 0u); }},
    {.name = "DatabaseExists",
     .options = Off,
     .setup =
         [](Env& e) {
             e.InsertPrivilegeTemplate();
             e.pg().Exec("CREATE DATABASE \"" + Tag(e) + "_u\"");
         },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "失败DB",
     .msg = "already exists",
     .match = Match::Contains,
     .after = LoginLeftBehind},
    {.name = "ParentTenantMissing",
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"}, {"pid", "999999"}});
         },
     .service_key = true,
     .code = 501,
     .data = "获取租户信息失败",
     .msg = "record not found",
     .after = NothingProvisioned},
    {.name = "SubAccountWithAnotherTagThanItsParent",
     .options = Off,
     .setup =
         [](Env& e) {
             StoreTenant(e, "owner", "o@signup.test", e.prefix() + "parent");
             // The parent's database, and another tenant's role under the requested tag: neither may change.
             e.pg().Exec("CREATE DATABASE \"" + e.prefix() + "parent_owner\"");
             e.pg().Exec("REVOKE CONNECT, TEMPORARY ON DATABASE \"" + e.prefix() + "parent_owner\" FROM PUBLIC");
             e.pg().Exec("CREATE ROLE \"" + Tag(e) + "_u\"");
         },
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"}, {"pid", "1"}});
         },
     .service_key = true,
     .msg = "用户标识与主账号不一致",
     .after =
         [](Env& e) {
             EXPECT_EQ(Count(e, "SELECT count(*) FROM pg_roles WHERE rolname = $1", {e.prefix() + "parent_u"}), "0");
             EXPECT_EQ(Count(e, "SELECT has_database_privilege($1, $2, 'CONNECT')::text",
                             {Tag(e) + "_u", e.prefix() + "parent_owner"}),
                       "false");
             EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_user WHERE name = 'u'").size(), 0u);
         }},
    {.name = "SubAccountNameTooLongUnderItsParentsTag",
     .options = Off,
     .setup = [](Env& e) { StoreTenant(e, "owner", "o@signup.test", e.prefix() + std::string(50, 'p')); },
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"},
                             {"pid", "1"},
                             {"user_tag", e.prefix() + std::string(50, 'p')},
                             {"username", "sub"}});
         },
     .service_key = true,
     .code = 501,
     .data = "失败CREATE user",
     .msg = "is longer than 63 bytes",
     .match = Match::Contains,
     .after = NothingProvisioned},
    {.name = "SubAccountWithoutServiceKey",
     .setup = [](Env& e) { StoreTenant(e, "owner", "o@signup.test", Tag(e)); },
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"}, {"pid", "1"}});
         },
     .msg = "服务密钥无效",
     .after = NothingProvisioned},
    {.name = "TenantRecordInsertFails",
     .options = Off,
     .setup =
         [](Env& e) {
             e.InsertPrivilegeTemplate();
             e.tools().Exec(
                 "CREATE TRIGGER no_users BEFORE INSERT ON varnok_user FOR EACH ROW SIGNAL SQLSTATE "
                 "'45000' SET MESSAGE_TEXT = 'tenant table refuses rows'");
         },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "失败",
     .msg = "数据库创建失败",
     .after =
         [](Env& e) {
             // Taken back: neither the login nor its database stays on the cluster.
             EXPECT_EQ(Count(e, "SELECT count(*) FROM pg_database WHERE datname = $1", {Tag(e) + "_u"}), "0");
             EXPECT_EQ(Count(e, "SELECT count(*) FROM pg_roles WHERE rolname = $1", {Tag(e) + "_u"}), "0");
         }},
    {.name = "RoleAssignmentInsertFails",
     .options = Off,
     .setup =
         [](Env& e) {
             e.InsertPrivilegeTemplate();
             e.tools().Exec(
                 "CREATE TRIGGER no_assign BEFORE INSERT ON varnok_role_assign FOR EACH ROW SIGNAL "
                 "SQLSTATE '45000' SET MESSAGE_TEXT = 'assignments refused'");
         },
     .body = [](Env& e) { return Main(e); },
     .code = 501,
     .data = "失败",
     .msg = "assignments refused",
     .match = Match::Contains,
     .after = [](Env& e) { EXPECT_EQ(e.Mails().size(), 0u) << "no registration mail after a failure"; }},
    {.name = "CodeRequestForRegisteredAddress",
     .setup = [](Env& e) { StoreTenant(e, "other", Email(e), "t"); },
     .path = "/base/send-code-email",
     .body =
         [](Env& e) {
             return json{{"email", Email(e)}};
         },
     .code = 505,
     .data = "邮箱已经存在，去登录",
     .msg = "邮箱已经存在，去登录",
     .after =
         [](Env& e) {
             EXPECT_EQ(e.Mails().size(), 0u);
             EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_email").size(), 0u);
         }},
    {.name = "CodeMailRefusedByProvider",
     .setup =
         [](Env& e) {
             e.mail().Post("/__script", {{"status", 403}, {"body", "{\"Code\":\"Forbidden\"}"}});
         },
     .path = "/base/send-code-email",
     .body =
         [](Env& e) {
             return json{{"email", Email(e)}};
         },
     .data = "403",
     .msg = "失败",
     .after =
         [](Env& e) {
             // The code is stored whatever became of the mail.
             EXPECT_EQ(e.tools().Query("SELECT code FROM varnok_email WHERE email = '" + Email(e) + "'").size(), 1u);
         }},
    {.name = "CodeMailProviderUnreachable",
     .options = [](Options& o) { o.mail_region = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()); },
     .path = "/base/send-code-email",
     .body =
         [](Env& e) {
             return json{{"email", Email(e)}};
         },
     .data = "*",
     .msg = "失败",
     .after = [](Env& e) { EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_email").size(), 1u); }},
    // main_user and pid are numbers written one way only; any other spelling is refused before any check.
    {.name = "MainUserWithLeadingZero",
     .setup = Ready,
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "01"}, {"code", ""}});
         },
     .msg = "main_user 必须是 0 或 1",
     .after = NothingProvisioned},
    {.name = "MainUserWithPlusSign",
     .setup = Ready,
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "+1"}, {"code", ""}});
         },
     .msg = "main_user 必须是 0 或 1",
     .after = NothingProvisioned},
    {.name = "MainUserWithSpace",
     .setup = Ready,
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", " 1"}, {"code", ""}});
         },
     .service_key = true,
     .msg = "main_user 必须是 0 或 1",
     .after = NothingProvisioned},
    {.name = "MainUserTwo",
     .setup = Ready,
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "2"}});
         },
     .service_key = true,
     .msg = "main_user 必须是 0 或 1",
     .after = NothingProvisioned},
    {.name = "PidWithLeadingZero",
     .setup = [](Env& e) { StoreTenant(e, "owner", "o@signup.test", Tag(e)); },
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"}, {"pid", "01"}});
         },
     .service_key = true,
     .msg = "pid 必须是不带符号和前导零的十进制数",
     .after = NothingProvisioned},
    {.name = "PidNegative",
     .body =
         [](Env& e) {
             return Main(e, {{"main_user", "0"}, {"pid", "-1"}});
         },
     .service_key = true,
     .msg = "pid 必须是不带符号和前导零的十进制数",
     .after = NothingProvisioned},
    {.name = "CodeExpired",
     .setup =
         [](Env& e) {
             Ready(e);
             e.tools().Exec("UPDATE varnok_email SET created_at = NOW() - INTERVAL 16 MINUTE");
         },
     .body = [](Env& e) { return Main(e); },
     .msg = "验证码已过期，请重新获取",
     .after = NothingProvisioned},
    {.name = "CodeUsedUpByWrongAttempts",
     .setup =
         [](Env& e) {
             Ready(e);
             e.tools().Exec("UPDATE varnok_email SET attempts = 5");
         },
     .body = [](Env& e) { return Main(e); },
     .msg = "验证码错误次数过多，请重新获取",
     .after = NothingProvisioned},
    {.name = "CodeWrongCountsAnAttempt",
     .setup = Ready,
     .body =
         [](Env& e) {
             return Main(e, {{"code", "654321"}});
         },
     .msg = "邮箱验证码不正确",
     .after = [](Env& e) { EXPECT_EQ(Cell(e.tools().Query("SELECT attempts FROM varnok_email")), "1"); }},
    {.name = "CodeRequestNotAnAddress",
     .path = "/base/send-code-email",
     .body =
         [](Env&) {
             return json{{"email", "not-an-email"}};
         },
     .msg = "邮箱格式不正确",
     .after = NoCodeSent},
    {.name = "CodeRequestAddressWithoutDottedDomain",
     .path = "/base/send-code-email",
     .body =
         [](Env&) {
             return json{{"email", "a@localhost"}};
         },
     .msg = "邮箱格式不正确",
     .after = NoCodeSent},
    {.name = "CodeRequestAddressWithSpace",
     .path = "/base/send-code-email",
     .body =
         [](Env&) {
             return json{{"email", "a b@example.test"}};
         },
     .msg = "邮箱格式不正确",
     .after = NoCodeSent},
    {.name = "CodeRequestAddressWithLineBreak",
     .path = "/base/send-code-email",
     .body =
         [](Env&) {
             return json{{"email", "a@example.test\nBcc: b@example.test"}};
         },
     .msg = "邮箱格式不正确",
     .after = NoCodeSent},
    {.name = "CodeRequestTwoAts",
     .path = "/base/send-code-email",
     .body =
         [](Env&) {
             return json{{"email", "a@b@example.test"}};
         },
     .msg = "邮箱格式不正确",
     .after = NoCodeSent},
    {.name = "CodeRequestEmpty",
     .path = "/base/send-code-email",
     .body =
         [](Env&) {
             return json{{"email", ""}};
         },
     .msg = "邮箱格式不正确",
     .after = NoCodeSent},
    {.name = "CodeRequestWithinAMinute",
     .setup = [](Env& e) { StoreCode(e, "123456"); },
     .path = "/base/send-code-email",
     .body =
         [](Env& e) {
             return json{{"email", Email(e)}};
         },
     .msg = "验证码发送过于频繁，请稍后再试",
     .after =
         [](Env& e) {
             EXPECT_EQ(e.Mails().size(), 0u);
             EXPECT_EQ(e.tools().Query("SELECT id FROM varnok_email").size(), 1u);
         }},
    {.name = "CodeRequestBodyNotJson",
     .path = "/base/send-code-email",
     .body = [](Env&) { return json(""); },
     .msg = "EOF"},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Refusals : public ::testing::TestWithParam<Row> {};

TEST_P(Refusals, AnswerAndState) {
    const Row& row = GetParam();
    Options options;
    row.options(options);
    Env env(options);
    row.setup(env);
    const json body = row.body(env);
    std::vector<std::string> headers;
    if (row.service_key) headers.push_back("x-service-key: " + options.service_key);
    const signup::Answer a = body.is_string() ? env.PostRaw(row.path, "application/json", body.get<std::string>())
                                              : env.PostJson(row.path, body, headers);
    ASSERT_EQ(a.status, 200) << env.ServerOutput();
    ASSERT_TRUE(a.json.is_object()) << a.body;
    EXPECT_EQ(a.json.begin().key(), "code");
    EXPECT_EQ(a.json["code"], row.code) << a.body << env.ServerOutput();
    if (!row.data) {
        EXPECT_EQ(a.json["data"], nlohmann::ordered_json::object()) << a.body;
    } else if (*row.data == "*") {
        ASSERT_TRUE(a.json["data"].is_string()) << a.body;
        EXPECT_FALSE(a.json["data"].get<std::string>().empty()) << a.body;
    } else {
        EXPECT_EQ(a.json["data"], *row.data) << a.body;
    }
    const std::string msg = a.json["msg"];
    switch (row.match) {
        case Match::Exact:
            EXPECT_EQ(msg, row.msg);
            break;
        case Match::Suffix:
            EXPECT_TRUE(msg.size() > row.msg.size() &&
                        msg.compare(msg.size() - row.msg.size(), row.msg.size(), row.msg) == 0)
                << msg;
            break;
        case Match::Contains:
            EXPECT_NE(msg.find(row.msg), std::string::npos) << msg;
            break;
        case Match::NonEmpty:
            EXPECT_FALSE(msg.empty());
            break;
    }
    row.after(env);
}

INSTANTIATE_TEST_SUITE_P(SignUp, Refusals, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Registrations that pass checks one might expect to stop them.
TEST(SignUpModes, OutsideMarketplaceModeOnlyTheUserNameIsChecked) {
    Options options;
    options.marketplace = false;
    Env env(options);
    env.InsertPrivilegeTemplate();
    // No code, no address, no resolved customer, and an address some tenant already uses.
    StoreTenant(env, "other", "", "t");
    const signup::Answer a = env.PostJson(
        "/base/register-pg-user", {{"username", "u"}, {"password", "pw"}, {"user_tag", Tag(env)}, {"main_user", "1"}});
    EXPECT_EQ(a.json.dump(), R"({"code":200,"data":"成功","msg":"成功"})") << a.body << env.ServerOutput();
    EXPECT_EQ(Count(env, "SELECT count(*) FROM pg_database WHERE datname = $1", {Tag(env) + "_u"}), "1");
}

TEST(SignUpModes, PresentSaasVip1MeansTheLimitRolesAreNotMadeAgain) {
    Options options;
    options.marketplace = false;
    Env env(options);
    env.DropLimitRoles();
    env.pg().Exec("CREATE ROLE saas_vip1");
    // No template row: creating the roles would fail, so success shows they were not attempted.
    const signup::Answer a = env.PostJson("/base/register-pg-user", Main(env));
    EXPECT_EQ(a.json["code"], 200) << a.body << env.ServerOutput();
    EXPECT_EQ(Count(env, "SELECT count(*) FROM pg_roles WHERE rolname = 'saas_vip2'"), "0");
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_role_privilege").size(), 0u);
    EXPECT_NE(env.ServerStdoutWith("saas_vip1\n").find("saas_vip1\n"), std::string::npos) << env.ServerOutput();
}

TEST(SignUpModes, SecondCodeRequestStoresASecondRowAndOnlyItRegisters) {
    Env env;
    env.InsertPrivilegeTemplate();
    StoreCustomer(env);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(env.PostJson("/base/send-code-email", {{"email", Email(env)}}).json["code"], 200)
            << env.ServerOutput();
        // An address gets one code a minute: the first is made to look older.
        env.tools().Exec("UPDATE varnok_email SET created_at = NOW() - INTERVAL 61 SECOND");
    }
    const auto codes = env.tools().Query("SELECT code FROM varnok_email ORDER BY id");
    ASSERT_EQ(codes.size(), 2u);
    const auto mails = env.Mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0]["SignatureNonce"], mails[1]["SignatureNonce"]);
    EXPECT_EQ(env.CodeFor(Email(env)), *codes[1][0]);
    if (*codes[0][0] != *codes[1][0]) {
        EXPECT_EQ(env.PostJson("/base/register-pg-user", Main(env, {{"code", *codes[0][0]}})).json["msg"],
                  "邮箱验证码不正确");
    }
    EXPECT_EQ(env.PostJson("/base/register-pg-user", Main(env, {{"code", *codes[1][0]}})).json["code"], 200)
        << env.ServerOutput();
}

}  // namespace
