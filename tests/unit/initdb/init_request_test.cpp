/*
 * Checks how a database setup request turns into connection strings and into configuration
 * sections. Building a connection string fills an empty host or port in the request itself, while
 * the section conversions work on a const request and pass empty values through. The tests build
 * their requests through one helper, so the user, password and database name stay fixed unless a
 * test replaces the password.
 */
#include "model/system/request/sys_init.h"

#include <gtest/gtest.h>

namespace {

using model::system::request::InitDB;

InitDB Request(std::string host, std::string port, std::string password = "pw") {
    InitDB rq;
    rq.Host = std::move(host);
    rq.Port = std::move(port);
    rq.UserName = "root";
    rq.Password = std::move(password);
    rq.DBName = "console";
    return rq;
}

TEST(InitRequest, ServerAddressesFillEmptyHostAndPort) {
    struct Case {
        std::string host, port, mysql, pgsql;
    } cases[] = {
        {"", "", "root:pw@tcp(127.0.0.1:3306)/",
         "host='127.0.0.1' user='root' password='pw' port='5432' dbname=postgres sslmode=disable "
         "TimeZone=Asia/Shanghai"},
        {"db.local", "4000", "root:pw@tcp(db.local:4000)/",
         "host='db.local' user='root' password='pw' port='4000' dbname=postgres sslmode=disable "
         "TimeZone=Asia/Shanghai"},
    };
    for (const auto& c : cases) {
        // Two separate requests, because values filled in by the first call would otherwise reach
        // the second, and the two servers have different default ports.
        InitDB my = Request(c.host, c.port), pg = Request(c.host, c.port);
        EXPECT_EQ(my.MysqlEmptyDsn(), c.mysql);
        EXPECT_EQ(pg.PgsqlEmptyDsn(), c.pgsql);
        // The defaults are filled in the request itself.
        EXPECT_FALSE(my.Host.empty());
        // An empty port becomes 5432 in the request, while a given one such as 4000 is left alone.
        EXPECT_EQ(pg.Port, c.port.empty() ? "5432" : c.port);
    }
}

TEST(InitRequest, PostgresValuesCannotAddKeywords) {
    InitDB rq = Request("h", "1", "x' dbname='other");
    // Each quote in the password is escaped with a backslash, so " dbname='other" stays inside the
    // quoted value and the real dbname remains postgres.
    EXPECT_EQ(rq.PgsqlEmptyDsn(),
              "host='h' user='root' password='x\\' dbname=\\'other' port='1' dbname=postgres sslmode=disable "
              "TimeZone=Asia/Shanghai");
}

TEST(InitRequest, SectionsKeepTheRequestAsItArrived) {
    // Being const, the request cannot receive defaults, so path and port stay empty here although
    // a connection string would show 127.0.0.1.
    const InitDB fresh = Request("", "");
    const config::Mysql my = fresh.ToMysqlConfig();
    EXPECT_EQ(my.path, "");
    EXPECT_EQ(my.port, "");
    EXPECT_EQ(my.db_name, "console");
    EXPECT_EQ(my.username, "root");
    EXPECT_EQ(my.password, "pw");
    EXPECT_EQ(my.max_idle_conns, 10);
    EXPECT_EQ(my.max_open_conns, 100);
    EXPECT_EQ(my.log_mode, "error");
    EXPECT_EQ(my.config, "charset=utf8mb4&parseTime=True&loc=Local");
    EXPECT_EQ(my.prefix, "");
    EXPECT_FALSE(my.singular);
    const config::Pgsql pg = fresh.ToPgsqlConfig();
    EXPECT_EQ(pg.path, "");
    EXPECT_EQ(pg.config, "sslmode=disable TimeZone=Asia/Shanghai");
}

}  // namespace
