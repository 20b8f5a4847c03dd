/*
 * Drives the sign-up server from outside and checks each step in the places it leaves traces: the
 * HTTP answer, the tenant tables, the cluster's catalogs, the mails and the echoed statements.
 * Each test builds its own Env, seeds the rows it needs, registers through /base/register-pg-user
 * and, where a login is made, connects with the connection string that was stored or mailed. Names
 * start with env.prefix(), which keeps them apart from other tests' names on the shared cluster.
 * The tests cover a marketplace customer, a sub-account, awkward names, a failed record write and
 * a failed landing.
 */
#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "service/customer/signup_service.h"
#include "signup_env.h"

namespace {

using nlohmann::json;
using signup::Env;
using signup::Options;

// The landing as the marketplace performs it: a form post of the registration token.
signup::Answer Land(const Env& env, const std::string& token) {
    // The token is placed in the form body without percent-encoding, so it has to consist of
    // characters that need none. The extra field other=1 gives the first test a line to wait for
    // in the server's output.
    return env.PostRaw("/", "application/x-www-form-urlencoded", "x-amzn-marketplace-token=" + token + "&other=1");
}

std::string Cell(const signup::Rows& rows, std::size_t r = 0, std::size_t c = 0) {
    if (rows.size() <= r || rows[r].size() <= c || !rows[r][c]) return "<none>";
    return *rows[r][c];
}

// crypt_r takes salt and cost from the start of the stored hash, so hashing the right password
// again reproduces the whole string. The work area is large, hence the heap.
bool BcryptMatches(const std::string& password, const std::string& hash) {
    auto data = std::make_unique<crypt_data>();
    const char* again = crypt_r(password.c_str(), hash.c_str(), data.get());
    return again != nullptr && hash == again;
}

// What a marketplace main registration needs on record: the resolved customer and a fresh code for the address.
void StoreMarketplaceCustomer(Env& env, const std::string& tag, const std::string& email, const std::string& code) {
    // Stands in for the landing and the code mail, so a test can go straight to registration. The
    // values are joined into the SQL text unescaped and must contain no quotes.
    env.tools().Exec(
        "INSERT INTO varnok_user_token (created_at, updated_at, customer_aws_account_id, "
        "customer_identifier, product_code) VALUES (NOW(), NOW(), '1', '" +
        tag + "', 'p')");
    env.tools().Exec("INSERT INTO varnok_email (created_at, updated_at, email, code) VALUES (NOW(), NOW(), '" + email +
                     "', '" + code + "')");
}

// Every statement the server echoed for the cluster (lines that start with a statement keyword).
std::vector<std::string> EchoedStatements(const std::string& out) {
    std::vector<std::string> lines;
    // In multiline mode ^ matches at each line start, and the match ends before the newline, so
    // one line yields at most one entry. Text ahead of the keyword on a line keeps it out.
    std::regex re("^(CREATE|GRANT|SELECT|DROP|REVOKE|ALTER)[^\n]*", std::regex::multiline);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

// Follows one customer through the whole path: landing, code mail, registration, first connection
// and a second landing. Each part uses what the one before left behind, so the order is fixed.
TEST(SignUp, MarketplaceCustomerLandsRegistersAndConnects) {
    Env env;
    env.InsertPrivilegeTemplate();
    // The limit roles may exist from an earlier test. They must be absent here because the checks
    // below expect this registration to create all ten and their privilege rows.
    env.DropLimitRoles();
    const std::string token = env.prefix() + "tok";
    const std::string customer = "cust-" + token;  // what the marketplace peer resolves the token to
    const std::string email = env.prefix() + "@example.test";
    const std::string user = "alice";
    const std::string password = "S3cret-pass";

    // Landing: the register page with the customer identifier, and the resolution on record.
    signup::Answer page = Land(env, token);
    // ASSERT stops the test where later steps could not work without this result; EXPECT records
    // the failure and carries on.
    ASSERT_EQ(page.status, 200) << env.ServerOutput();
    EXPECT_NE(page.body.find("Create your database"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("data-tag=\"" + customer + "\""), std::string::npos) << page.body;
    auto tokens = env.tools().Query(
        "SELECT customer_aws_account_id, customer_identifier, product_code FROM "
        "varnok_user_token");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(Cell(tokens, 0, 0), "111122223333");
    EXPECT_EQ(Cell(tokens, 0, 1), customer);
    EXPECT_EQ(Cell(tokens, 0, 2), "prod-default");
    // The peer records what it received, which shows that the server made one signed call and
    // passed the token on unchanged.
    const json aws_requests = env.aws().Get("/__requests");
    ASSERT_EQ(aws_requests.size(), 1u);
    EXPECT_TRUE(aws_requests[0]["verified"].get<bool>()) << aws_requests.dump();
    EXPECT_EQ(aws_requests[0]["target"], "AWSMPMeteringService.ResolveCustomer");
    // The recorded body is itself a string holding JSON, so it is parsed a second time.
    EXPECT_EQ(json::parse(aws_requests[0]["body"].get<std::string>())["RegistrationToken"], token);
    // The token is a credential: it never shows in the output (read once the request's lines are written).
    const std::string landed = env.ServerStdoutWith("-----tmpParams4: other -->1 \n");
    // ServerStdoutWith also returns after its time limit, so the marker line is checked first.
    // Without it, the two searches below could pass on output that had not been written yet.
    EXPECT_NE(landed.find("-----tmpParams4: other -->1 \n"), std::string::npos) << env.ServerOutput();
    // Searches for the token together with the arrow in front of it. The customer identifier is
    // "cust-" plus the token, so a bare search would match that as well.
    EXPECT_EQ(landed.find("XAmznMarketplaceToken->" + token), std::string::npos);
    EXPECT_EQ(landed.find("-->" + token), std::string::npos);

    // Code: mailed through the provider (signature checked by the peer) and stored.
    signup::Answer sent = env.PostJson("/base/send-code-email", {{"email", email}});
    // Comparing the dumped text checks key order along with the values, since the answer is parsed
    // into an ordered type.
    ASSERT_EQ(sent.json.dump(), R"({"code":200,"data":"成功","msg":"成功"})") << env.ServerOutput();
    const auto mails = env.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["Subject"], "Tarnwick  注册验证码");
    EXPECT_EQ(mails[0]["ToAddress"], email);
    EXPECT_EQ(mails[0]["AccountName"], signup::kMailFrom);
    // The code is read from the mail, as a customer would do it, and then compared with the stored
    // row; the registration below sends this same value.
    const std::string code = env.CodeFor(email);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(Cell(env.tools().Query("SELECT code FROM varnok_email WHERE email = '" + email + "'")), code);

    // Registration.
    const json body = {{"username", user},      {"password", password}, {"confirmPassword", password},
                       {"email", email},        {"code", code},         {"user_tag", customer},
                       {"main_user", "1"},      {"pid", "0"},           {"phone_number", "+1 555"},
                       {"wechat_number", "wx"}, {"old_mobile", "x"}};
    // user_tag carries the customer identifier from the landing, and the email and code must be
    // the pair stored above.
    signup::Answer reg = env.PostJson("/base/register-pg-user", body);
    ASSERT_EQ(reg.json.dump(), R"({"code":200,"data":"成功","msg":"成功"})") << reg.body << env.ServerOutput();

    // On the cluster: the login role in saas_vip1, its own database, the ten connection-limit roles.
    const std::string login = customer + "_" + user;
    // Asks the cluster's own catalogs over the administrative connection, independently of what
    // the server reports.
    const signup::Pg& pg = env.pg();
    EXPECT_EQ(pg.One("SELECT rolcanlogin::text FROM pg_roles WHERE rolname = $1", {login}), "true");
    // Role and database share one name, the customer identifier and the user name joined by an
    // underscore, and the role must own the database.
    EXPECT_EQ(pg.One("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = $1", {login}), login);
    EXPECT_EQ(pg.One("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid JOIN pg_roles u ON "
                     "u.oid = m.member WHERE r.rolname = 'saas_vip1' AND u.rolname = $1",
                     {login}),
              "1");
    // The limit grows by 1000 per step: saas_vip1 allows 1000 connections and saas_vip10 allows
    // 10000.
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(
            pg.One("SELECT rolconnlimit::text FROM pg_roles WHERE rolname = $1", {"saas_vip" + std::to_string(n)}),
            std::to_string(n * 1000));
    // Leaves out id 1, the template row from InsertPrivilegeTemplate. Ordering by id puts
    // saas_vip1 in row 0, hence n - 1 as the row index below.
    auto privileges = env.tools().Query(
        "SELECT role_name, max_connects, user_add_priv, restore_priv FROM "
        "varnok_role_privilege WHERE id <> 1 ORDER BY id");
    ASSERT_EQ(privileges.size(), 10u);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(Cell(privileges, n - 1, 0), "saas_vip" + std::to_string(n));
        EXPECT_EQ(Cell(privileges, n - 1, 1), std::to_string(n * 1000));
        // These two values come from the template, 'Y' and 'N', so they show that the row was
        // copied.
        EXPECT_EQ(Cell(privileges, n - 1, 2), "Y");
        EXPECT_EQ(Cell(privileges, n - 1, 3), "N");
    }

    // The tenant record and its role assignment.
    auto rows = env.tools().Query(
        "SELECT id, name, password, email, phone_number, wechat_number, pg_dsn, db_user, db_passwd, db_name, "
        "db_host, db_port, max_connects, user_tag, supper_admin, main_user, pid FROM varnok_user");
    ASSERT_EQ(rows.size(), 1u);
    // Built by hand from parts that need no percent-encoding: lowercase letters, digits, hyphen
    // and underscore in the login, and a plain password.
    const std::string dsn = "postgres://" + login + ":" + password + "@" + testsupport::RequireEnv("PG_HOST") + ":" +
                            testsupport::RequireEnv("PG_PORT") + "/" + login + "?sslmode=disable";
    EXPECT_EQ(Cell(rows, 0, 1), user);
    // The prefix names the bcrypt variant 2a and a cost of 10; rfind with position 0 is a
    // starts-with test. A bcrypt hash has a random salt, so the next line checks it by hashing
    // again and not against a fixed string.
    EXPECT_TRUE(Cell(rows, 0, 2).rfind("$2a$10$", 0) == 0) << Cell(rows, 0, 2);
    EXPECT_TRUE(BcryptMatches(password, Cell(rows, 0, 2)));
    EXPECT_EQ(Cell(rows, 0, 3), email);
    EXPECT_EQ(Cell(rows, 0, 4), "+1 555");
    EXPECT_EQ(Cell(rows, 0, 5), "wx");
    EXPECT_EQ(Cell(rows, 0, 6), dsn);
    EXPECT_EQ(Cell(rows, 0, 7), login);
    EXPECT_EQ(Cell(rows, 0, 8), password);
    EXPECT_EQ(Cell(rows, 0, 9), login);
    EXPECT_EQ(Cell(rows, 0, 10), testsupport::RequireEnv("PG_HOST"));
    EXPECT_EQ(Cell(rows, 0, 11), testsupport::RequireEnv("PG_PORT"));
    EXPECT_EQ(Cell(rows, 0, 12), "0");
    EXPECT_EQ(Cell(rows, 0, 13), customer);
    EXPECT_EQ(Cell(rows, 0, 14), "0");
    EXPECT_EQ(Cell(rows, 0, 15), "1");
    EXPECT_EQ(Cell(rows, 0, 16), "0");
    auto assign = env.tools().Query(
        "SELECT user_id, role_id, valid_period, apply_all_cluster, affected_clusters FROM varnok_role_assign");
    ASSERT_EQ(assign.size(), 1u);
    // The assignment must point at the tenant row just read, whose id is column 0.
    EXPECT_EQ(Cell(assign, 0, 0), Cell(rows, 0, 0));
    EXPECT_EQ(Cell(assign, 0, 1), "2");
    EXPECT_EQ(Cell(assign, 0, 2), "permanent");
    EXPECT_EQ(Cell(assign, 0, 3), "1");
    EXPECT_EQ(Cell(assign, 0, 4), "");

    // The registration mail, and a real connection with the connection string it carries.
    const auto all = env.Mails();
    // The mail with the code is the first one and the registration mail the second.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["Subject"], "Tarnwick 注册成功通知");
    EXPECT_EQ(all[1]["ToAddress"], email);
    const std::string html = all[1]["HtmlBody"];
    EXPECT_NE(html.find("<h3>您已经成功注册了Tarnwick  </h3><h3>以下信息请您妥善保管</h3>"), std::string::npos) << html;
    // The console address in Options contains &, < and > on purpose, so this fails if the server
    // puts it into the mail without escaping.
    EXPECT_NE(html.find("Ostrel 登入地址：<a href=\"https://console.example.test/login?x=1&amp;y=&lt;2&gt;\">"),
              std::string::npos)
        << html;
    EXPECT_EQ(signup::Field(html, "用户名:"), user);
    EXPECT_EQ(signup::Field(html, "密码:"), password);
    // Field undoes the HTML escaping, so the string equals the stored one and can be handed to
    // libpq as it is.
    const std::string mailed_dsn = signup::Field(html, "Pg Dsn:");
    EXPECT_EQ(mailed_dsn, dsn);
    // Logging in with the mailed string shows that role, password and database work together, and
    // creating a table shows that the tenant can use the database.
    signup::Pg tenant(mailed_dsn);
    EXPECT_EQ(tenant.One("SELECT current_user || '@' || current_database()"), login + "@" + login);
    tenant.Exec("CREATE TABLE t (id int)");

    // The statements went to standard output with every password masked.
    const std::string out = env.ServerStdoutSettled();
    // Waits until the output is quiet, because the searches for passwords below only mean
    // something once the last statement has been written.
    const auto statements = EchoedStatements(out);
    // Ten limit roles, the tenant's login and its database already make 12 statements.
    EXPECT_GE(statements.size(), 12u) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << out;
    EXPECT_EQ(out.find(env.options().role_password), std::string::npos);
    // Shows that the statement was echoed with a mask. Otherwise the two searches above would also
    // pass if nothing had been printed.
    EXPECT_NE(out.find("CREATE ROLE \"" + login + "\" LOGIN IN ROLE saas_vip1 PASSWORD '********'"), std::string::npos)
        << out;

    // Landing again: the customer is known now, so the login page with the console address.
    signup::Answer again = Land(env, token);
    // The same token resolves to the same customer, who now has a tenant record, and that is what
    // changes the page.
    ASSERT_EQ(again.status, 200);
    EXPECT_NE(again.body.find("Welcome back"), std::string::npos) << again.body;
    EXPECT_NE(again.body.find("<code id=\"customer\">" + customer + "</code>"), std::string::npos) << again.body;
    EXPECT_NE(again.body.find("href=\"https://console.example.test/login?x=1&amp;y=&lt;2&gt;\""), std::string::npos)
        << again.body;
    // Each landing adds its own row, also for a customer who is already known.
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user_token").size(), 2u);
}

// Registers a main tenant first, then a sub-account that names it as parent. The sub-account gets
// its own role but no database of its own.
TEST(SignUp, SubAccountGetsItsOwnLoginOnTheMainDatabase) {
    Env env;
    env.InsertPrivilegeTemplate();
    const std::string tag = env.prefix() + "c";
    // The tag, the address and the code must match the fields of the request that follows.
    StoreMarketplaceCustomer(env, tag, env.prefix() + "@owner.test", "246810");
    ASSERT_EQ(env.PostJson("/base/register-pg-user", {{"username", "owner"},
                                                      {"password", "main-pw"},
                                                      {"user_tag", tag},
                                                      {"main_user", "1"},
                                                      {"email", env.prefix() + "@owner.test"},
                                                      {"pid", "0"},
                                                      {"code", "246810"}})
                  .json["code"],
              200)
        << env.ServerOutput();
    // The id is assigned by the database, so it is read back to serve as the sub-account's pid.
    const std::string parent_id = Cell(env.tools().Query("SELECT id FROM varnok_user WHERE name = 'owner'"));

    // The password contains a space, a quote and a backslash, so the stored connection string
    // works only if it is encoded properly.
    const json sub = {{"username", "helper"}, {"password", "sub pw'\\"}, {"user_tag", tag},
                      {"main_user", "0"},     {"pid", parent_id},        {"email", env.prefix() + "@helper.test"}};
    // Without the service key nothing happens.
    signup::Answer refused = env.PostJson("/base/register-pg-user", sub);
    // The refusal must come before any work on the cluster, which is why the role count is checked
    // right after it.
    EXPECT_EQ(refused.json.dump(), R"({"code":7,"data":{},"msg":"服务密钥无效"})");
    EXPECT_EQ(env.pg().One("SELECT count(*) FROM pg_roles WHERE rolname = $1", {tag + "_helper"}), "0");

    // The same body as before, now with the key in a header, so the key is the only difference
    // between refusal and success.
    signup::Answer ok = env.PostJson("/base/register-pg-user", sub, {"x-service-key: " + env.options().service_key});
    ASSERT_EQ(ok.json.dump(), R"({"code":200,"data":"成功","msg":"成功"})") << ok.body << env.ServerOutput();

    // The login carries the sub-account's name, while the database keeps the owner's.
    const std::string login = tag + "_helper", database = tag + "_owner";
    EXPECT_EQ(env.pg().One("SELECT has_database_privilege($1, $2, 'CONNECT')::text", {login, database}), "true");
    // Counts memberships in any role. Unlike the main tenant, which is in saas_vip1, a sub-account
    // belongs to none.
    EXPECT_EQ(env.pg().One("SELECT count(*) FROM pg_auth_members m JOIN pg_roles u ON u.oid = m.member WHERE "
                           "u.rolname = $1",
                           {login}),
              "0");
    auto rows = env.tools().Query(
        "SELECT pg_dsn, db_user, db_name, main_user, pid FROM varnok_user WHERE name = "
        "'helper'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Cell(rows, 0, 1), login);
    EXPECT_EQ(Cell(rows, 0, 2), database);
    EXPECT_EQ(Cell(rows, 0, 3), "0");
    EXPECT_EQ(Cell(rows, 0, 4), parent_id);
    // Connects with the string from the tenant record; the mail sent last must carry the same one.
    signup::Pg helper(Cell(rows, 0, 0));
    EXPECT_EQ(helper.One("SELECT current_user || '@' || current_database()"), login + "@" + database);
    EXPECT_EQ(signup::Field(env.Mails().back()["HtmlBody"], "Pg Dsn:"), Cell(rows, 0, 0));
}

// Uses names and a password full of characters that are special in SQL, in connection strings, in
// URLs and in HTML, then checks that each arrives unchanged.
TEST(SignUp, QuotesSpacesAndBackslashesReachTheClusterAsOneNameOrLiteral) {
    Options options;
    // With the marketplace off, the registration below succeeds without a code and without a
    // stored customer.
    options.marketplace = false;
    Env env(options);
    env.InsertPrivilegeTemplate();
    env.DropLimitRoles();  // the shared role password (with quote and backslash) is used too
    // The tag ends in o'r "x\y and so mixes both kinds of quote, a space and a backslash.
    const std::string tag = env.prefix() + "o'r \"x\\y";
    // Contains what would end a quoted identifier and begin a new statement if it were pasted in
    // without quoting.
    const std::string user = "we ird\"name\\ 'q; DROP ROLE x";
    const std::string password = "p'a ss\\\"w\\\\d; --";
    signup::Answer reg = env.PostJson("/base/register-pg-user", {{"username", user},
                                                                 {"password", password},
                                                                 {"user_tag", tag},
                                                                 {"main_user", "1"},
                                                                 {"pid", "0"},
                                                                 {"email", "q@example.test"}});
    ASSERT_EQ(reg.json.dump(), R"({"code":200,"data":"成功","msg":"成功"})") << reg.body << env.ServerOutput();

    const std::string login = tag + "_" + user;
    // The name travels as a parameter, so the check itself needs no quoting and matches the role's
    // exact name.
    EXPECT_EQ(env.pg().One("SELECT count(*) FROM pg_roles WHERE rolname = $1", {login}), "1");
    EXPECT_EQ(env.pg().One("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = $1", {login}), login);
    // The database is new and holds a single tenant, so no WHERE clause is needed.
    const std::string dsn = Cell(env.tools().Query("SELECT pg_dsn FROM varnok_user"));
    EXPECT_EQ(signup::Field(env.Mails().back()["HtmlBody"], "Pg Dsn:"), dsn);
    // The connection succeeds only if the user, password and database parts were each encoded for
    // the URL; the two queries then compare the decoded names.
    signup::Pg tenant(dsn);
    EXPECT_EQ(tenant.One("SELECT current_user"), login);
    EXPECT_EQ(tenant.One("SELECT current_database()"), login);
    signup::Pg vip("host=" + testsupport::RequireEnv("PG_HOST") + " port=" + testsupport::RequireEnv("PG_PORT") +
                   " dbname=postgres user=saas_vip3 password='vip \\'role\\' pass\\\\word'");
    EXPECT_EQ(vip.One("SELECT current_user"), "saas_vip3");

    // No statement carries a name unquoted or a password at all.
    const std::string out = env.ServerStdoutSettled();
    EXPECT_EQ(out.find(password), std::string::npos) << out;
    // Searches only the part before the backslash, so the way the backslash is written in the
    // output makes no difference.
    EXPECT_EQ(out.find("vip 'role' pass"), std::string::npos);
    // Builds the name as an SQL identifier, with inner quotes doubled: ird"name becomes ird""name.
    std::string quoted_login = "\"";
    for (char ch : login) {
        if (ch == '"') quoted_login.push_back('"');
        quoted_login.push_back(ch);
    }
    quoted_login.push_back('"');
    int mentions = 0;
    for (const std::string& st : EchoedStatements(out)) {
        // Picks the statements that mention the tenant in either form. The raw user name contains
        // a single " where the quoted form has two, so the raw form does not match inside a
        // correctly quoted name; a statement with only the raw form reaches the check below and
        // fails it.
        if (st.find(user) == std::string::npos && st.find(quoted_login) == std::string::npos) continue;
        ++mentions;
        EXPECT_NE(st.find(quoted_login), std::string::npos) << st;
    }
    // An exact count also keeps the loop from passing when no statement was found.
    EXPECT_EQ(mentions, 3) << out;  // the role, the database, and PUBLIC's rights on it taken away
}

// A tenant record that cannot be written takes back what the registration made on the cluster: the answer is the
// record failure, the log names the database's own reason, and the same names can be registered afterwards.
TEST(SignUp, TenantRecordThatCannotBeWrittenTakesTheClusterBack) {
    Options options;
    options.marketplace = false;
    Env env(options);
    env.InsertPrivilegeTemplate();
    const std::string tag = env.prefix() + "t";
    // The names depend only on the tag and the user, so calling this twice with the same arguments
    // gives the same registration again.
    auto register_body = [&](const std::string& user, const std::string& main_user, const std::string& pid) {
        return json{{"username", user}, {"password", "pw " + user}, {"user_tag", tag},
                    {"main_user", main_user}, {"pid", pid}, {"email", user + "@undo.test"}};
    };
    const std::vector<std::string> key = {"x-service-key: " + env.options().service_key};
    // Carries the test's prefix, so finding it in the log ties the entry to this trigger.
    const std::string refusal = "tenant table refuses " + env.prefix();
    auto refuse_records = [&] {
        // The trigger makes MariaDB refuse each insert into varnok_user with this message, while
        // the cluster and the other tables keep working. Its name is fixed, so it has to be
        // dropped before it can be set again.
        env.tools().Exec("CREATE TRIGGER refuse_tenant BEFORE INSERT ON varnok_user FOR EACH ROW SIGNAL SQLSTATE "
                         "'45000' SET MESSAGE_TEXT = '" + refusal + "'");
    };
    auto roles = [&](const std::string& role) {
        // The count comes back as text, "0" or "1".
        return env.pg().One("SELECT count(*) FROM pg_roles WHERE rolname = $1", {role});
    };
    auto databases = [&](const std::string& db) {
        return env.pg().One("SELECT count(*) FROM pg_database WHERE datname = $1", {db});
    };
    const std::string failed = R"({"code":501,"data":"失败","msg":"数据库创建失败"})";

    // A main tenant: its role and its database go.
    refuse_records();
    signup::Answer main = env.PostJson("/base/register-pg-user", register_body("owner", "1", "0"));
    // The answer gives only a general failure; the database's own reason is looked for in the log.
    EXPECT_EQ(main.json.dump(), failed) << main.body << env.ServerOutput();
    EXPECT_EQ(roles(tag + "_owner"), "0");
    EXPECT_EQ(databases(tag + "_owner"), "0");
    // The log file is written a moment after the answer.
    bool logged = false;
    // Polls for up to 5 s, 200 rounds of 25 ms, and reads the log afresh each time.
    for (int i = 0; i < 200 && !logged; ++i) {
        logged = env.ServerLog().find(refusal) != std::string::npos;
        if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(logged) << env.ServerLog();
    // Shows that the trigger did stop the insert, so the missing role and database are the result
    // of the undo.
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user").size(), 0u);

    // Nothing is left to stand in the way of the same registration once records can be written.
    env.tools().Exec("DROP TRIGGER refuse_tenant");
    // Succeeds only if the failed attempt left no role or database of the same name, since
    // creating either a second time would be an error.
    signup::Answer again = env.PostJson("/base/register-pg-user", register_body("owner", "1", "0"));
    ASSERT_EQ(again.json.dump(), R"({"code":200,"data":"成功","msg":"成功"})") << again.body << env.ServerOutput();
    const std::string parent = Cell(env.tools().Query("SELECT id FROM varnok_user WHERE name = 'owner'"));

    // A sub-account: its role goes; the main tenant's database, role and record stay.
    refuse_records();
    // A sub-account needs the service key and the parent's id; with both given, the trigger is
    // what makes this request fail.
    signup::Answer sub = env.PostJson("/base/register-pg-user", register_body("helper", "0", parent), key);
    EXPECT_EQ(sub.json.dump(), failed) << sub.body << env.ServerOutput();
    EXPECT_EQ(roles(tag + "_helper"), "0");
    // The undo may remove only what this request created. The owner's role and database were there
    // before and must survive.
    EXPECT_EQ(roles(tag + "_owner"), "1");
    EXPECT_EQ(databases(tag + "_owner"), "1");
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user").size(), 1u);
    // A failed undo would leave this text in the log, so its absence is checked for both failures
    // above.
    EXPECT_EQ(env.ServerLog().find("provisioning not undone"), std::string::npos) << env.ServerLog();
    env.tools().Exec("DROP TRIGGER refuse_tenant");
}

// Registers nobody, so neither the privilege template nor the limit roles are prepared.
TEST(SignUp, IndexPageAndLandingFailures) {
    Env env;
    signup::Answer index = env.Get("/");
    ASSERT_EQ(index.status, 200);
    // The page must offer a form that posts the same field to the same path as Land does.
    EXPECT_NE(index.body.find("name=\"x-amzn-marketplace-token\""), std::string::npos) << index.body;
    EXPECT_NE(index.body.find("action=\"/\""), std::string::npos);

    // The marketplace refuses an empty token: the error comes back in the envelope.
    signup::Answer failed = Land(env, "");
    // The HTTP status stays 200 on failure; the error shows only in the envelope's code, 7, and
    // its data.
    EXPECT_EQ(failed.status, 200);
    EXPECT_EQ(failed.json["code"], 7) << failed.body;
    EXPECT_EQ(failed.json["msg"], "失败");
    EXPECT_NE(failed.json["data"].get<std::string>().find("InvalidTokenException"), std::string::npos) << failed.body;
    // A landing that was not resolved must leave no customer record behind.
    EXPECT_EQ(env.tools().Query("SELECT id FROM varnok_user_token").size(), 0u);

    // A scripted service failure is reported the same way.
    env.aws().Post("/__script", {{"target", "AWSMPMeteringService.ResolveCustomer"},
                                 {"status", 400},
                                 {"body", {{"__type", "ExpiredTokenException"}, {"message", "Token expired"}}}});
    // The token itself is an ordinary one; the failure comes from the answer scripted above.
    signup::Answer expired = Land(env, "abc");
    EXPECT_EQ(expired.json["code"], 7);
    // The message from the scripted body has to reach the caller, which shows that the service's
    // own reason is passed through.
    EXPECT_NE(expired.json["data"].get<std::string>().find("Token expired"), std::string::npos) << expired.body;
}

}  // namespace
