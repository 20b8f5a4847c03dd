#include "service/customer/signup_service.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <string>

#include "platform/sql/driver.h"

namespace {

using namespace service::customer;

// The SQL text of a literal as PostgreSQL reads it with any setting of standard_conforming_strings.
std::string Literal(const std::string& text) {
    const bool backslash = text.find('\\') != std::string::npos;
    std::string out = backslash ? "E'" : "'";
    for (char ch : text) {
        if (ch == '\'' || (backslash && ch == '\\')) out.push_back(ch);
        out.push_back(ch);
    }
    return out + "'";
}

TEST(ProvisioningStatements, LimitRolesCarryTheirNumberLimitAndQuotedPassword) {
    for (int n : {1, 7, 10}) {
        const PgStatement st = CreateLimitRoleStatement(n, "it's");
        const std::string head = "CREATE ROLE saas_vip" + std::to_string(n) +
                                 " NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT LOGIN NOREPLICATION CONNECTION LIMIT " +
                                 std::to_string(n * 1000) + " PASSWORD ";
        EXPECT_EQ(st.text(), head + "'it''s'");
        EXPECT_EQ(st.echo(), head + std::string(kMaskedPassword));
    }
}

struct NameCase {
    const char* name;
    const char* quoted;
};

class QuotedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(QuotedNames, NamesAreOneIdentifierAndPasswordsOneLiteral) {
    const NameCase& c = GetParam();
    const std::string password = std::string("pa'ss ") + c.name;
    const std::string q = c.quoted;

    const PgStatement login = CreateLoginRoleStatement(c.name, password, true);
    EXPECT_EQ(login.text(), "CREATE ROLE " + q + " LOGIN IN ROLE saas_vip1 PASSWORD " + Literal(password));
    EXPECT_EQ(login.echo(), "CREATE ROLE " + q + " LOGIN IN ROLE saas_vip1 PASSWORD " + std::string(kMaskedPassword));

    const PgStatement sub = CreateLoginRoleStatement(c.name, password, false);
    EXPECT_EQ(sub.text(), "CREATE ROLE " + q + " LOGIN PASSWORD " + Literal(password));
    EXPECT_EQ(sub.echo().find(password), std::string::npos);

    EXPECT_EQ(CreateDatabaseStatement(c.name, c.name).text(), "CREATE DATABASE " + q + " OWNER " + q);
    EXPECT_EQ(GrantConnectStatement(c.name, c.name).text(), "GRANT CONNECT ON DATABASE " + q + " TO " + q);
    // The undo of a provisioning whose tenant record could not be written.
    EXPECT_EQ(DropDatabaseStatement(c.name).text(), "DROP DATABASE " + q);
    EXPECT_EQ(DropRoleStatement(c.name).text(), "DROP ROLE " + q);
    EXPECT_EQ(RevokeConnectStatement(c.name, c.name).text(), "REVOKE CONNECT ON DATABASE " + q + " FROM " + q);
}

INSTANTIATE_TEST_SUITE_P(
    Names, QuotedNames,
    ::testing::Values(NameCase{"cust_alice", "\"cust_alice\""}, NameCase{"Mixed Case", "\"Mixed Case\""},
                      NameCase{"a\"b", "\"a\"\"b\""}, NameCase{"o'neil", "\"o'neil\""},
                      NameCase{"back\\slash", "\"back\\slash\""}, NameCase{"x\"; DROP ROLE y; --", "\"x\"\"; DROP ROLE y; --\""}));

TEST(ProvisioningStatements, NamesNoServerAcceptsAreRefusedBeforeSending) {
    EXPECT_THROW(CreateDatabaseStatement("", "owner"), sql::Error);
    EXPECT_THROW(CreateLoginRoleStatement(std::string("a\0b", 3), "pw", true), sql::Error);
}

// What libpq reads back out of a connection string.
std::map<std::string, std::string> Parse(const std::string& dsn) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(dsn.c_str(), &err);
    std::map<std::string, std::string> out;
    if (!opts) {
        out["error"] = err ? err : "unparsable";
        PQfreemem(err);
        return out;
    }
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (o->val) out[o->keyword] = o->val;
    PQconninfoFree(opts);
    return out;
}

TEST(ConnectionString, PlainValuesFollowTheDocumentedFormat) {
    EXPECT_EQ(PgDsn("cust", "alice", "s3cret", "10.0.0.5", "5432", "cust", "alice"),
              "postgres://cust_alice:s3cret@10.0.0.5:5432/cust_alice?sslmode=disable");
    EXPECT_EQ(PgDsn("parent", "bob", "pw", "db.local", "6432", "parent", "owner"),
              "postgres://parent_bob:pw@db.local:6432/parent_owner?sslmode=disable");
}

TEST(ConnectionString, AnyCharacterSurvivesLibpqParsing) {
    struct Case {
        std::string tag, name, password;
    };
    for (const Case& c : {Case{"t'ag", "we ird\"name", "p@ss:w/rd?#%20"}, Case{"a\\b", "c d", "x' OR '1'='1"},
                          Case{"ünï", "名字", "pass word&more=1"}}) {
        const std::string dsn = PgDsn(c.tag, c.name, c.password, "127.0.0.1", "5432", c.tag, c.name);
        const auto p = Parse(dsn);
        ASSERT_EQ(p.count("error"), 0u) << dsn << ": " << p.at("error");
        EXPECT_EQ(p.at("user"), c.tag + "_" + c.name) << dsn;
        EXPECT_EQ(p.at("password"), c.password) << dsn;
        EXPECT_EQ(p.at("dbname"), c.tag + "_" + c.name) << dsn;
        EXPECT_EQ(p.at("host"), "127.0.0.1");
        EXPECT_EQ(p.at("port"), "5432");
        EXPECT_EQ(p.at("sslmode"), "disable");
    }
}

}  // namespace
