/*
 * Checks the settings records that compute something from their fields: connection strings for
 * three databases, the log mode, and the log level and its encoder. The database tests fill the
 * records from one shared sample and compare whole strings, so the order of parts and each
 * separator count. The level tests run small tables in which unknown names fall back to a default
 * instead of failing.
 */
#include "config/db.h"
#include "config/zap.h"

#include <gtest/gtest.h>

namespace {

// Works for any record with these field names, so the three database types get the same values and
// their strings differ only in layout.
template <class DB>
DB Sample() {
    DB db;
    db.path = "db.internal";
    db.port = "5432";
    db.username = "admin";
    db.password = "p@ss word";  // inserted as it is: no escaping
    db.db_name = "main";
    db.config = "sslmode=disable TimeZone=UTC";
    return db;
}

TEST(ConnectionStrings, UseEveryValueAsItIs) {
    auto my = Sample<config::Mysql>();
    // Replaces the sample's options with ones in MySQL's own form; they end up after the "?"
    // unchanged.
    my.config = "charset=utf8mb4&parseTime=True&loc=Local";
    EXPECT_EQ(my.Dsn(), "admin:p@ss word@tcp(db.internal:5432)/main?charset=utf8mb4&parseTime=True&loc=Local");

    auto pg = Sample<config::Pgsql>();
    EXPECT_EQ(pg.Dsn(),
              "host=db.internal user=admin password=p@ss word dbname=main port=5432 sslmode=disable TimeZone=UTC");
    // Only the database name differs from Dsn(): "tenant_db" takes the place of "main", while
    // host, user, password, port and options stay.
    EXPECT_EQ(pg.LinkDsn("tenant_db"),
              "host=db.internal user=admin password=p@ss word dbname=tenant_db port=5432 sslmode=disable "
              "TimeZone=UTC");

    auto ora = Sample<config::Oracle>();
    EXPECT_EQ(ora.Dsn(), "oracle://admin:p@ss word@db.internal:5432/main?sslmode=disable TimeZone=UTC");
}

// Empty fields are neither left out nor reported. The Pgsql string even ends in a blank, the
// separator before the empty options.
TEST(ConnectionStrings, EmptyValuesLeaveTheSeparators) {
    EXPECT_EQ(config::Mysql{}.Dsn(), ":@tcp(:)/?");
    EXPECT_EQ(config::Pgsql{}.Dsn(), "host= user= password= dbname= port= ");
    EXPECT_EQ(config::Oracle{}.Dsn(), "oracle://:@:/?");
}

TEST(GeneralDB, LogModeIsTheSectionsValue) {
    config::Pgsql pg;
    pg.log_mode = "warn";
    EXPECT_EQ(pg.GetLogMode(), "warn");
}

// TransportLevel() changes the record: the level is stored in lower case even when it is not
// recognised. "BOGUS" becomes "bogus" and maps to Debug, and so does "warning", since only "warn"
// is known.
TEST(ZapLevel, LowerCasesInPlaceAndMaps) {
    struct Case {
        const char* in;
        logging::Level want;
        const char* stored;
    };
    const Case cases[] = {
        {"debug", logging::Level::Debug, "debug"},   {"info", logging::Level::Info, "info"},
        {"Info", logging::Level::Info, "info"},      {"warn", logging::Level::Warn, "warn"},
        {"ERROR", logging::Level::Error, "error"},   {"dpanic", logging::Level::DPanic, "dpanic"},
        {"DPanic", logging::Level::DPanic, "dpanic"}, {"panic", logging::Level::Panic, "panic"},
        {"Fatal", logging::Level::Fatal, "fatal"},   {"warning", logging::Level::Debug, "warning"},
        {"BOGUS", logging::Level::Debug, "bogus"},   {"", logging::Level::Debug, ""},
    };
    for (const Case& c : cases) {
        // A new record for each row, because the call rewrites `level`.
        config::Zap zap;
        zap.level = c.in;
        EXPECT_EQ(zap.TransportLevel(), c.want) << c.in;
        EXPECT_EQ(zap.level, c.stored) << c.in;
    }
    // Levels are compared by order, so the enumerators must keep rising in severity.
    EXPECT_LT(logging::Level::Debug, logging::Level::Info);
    EXPECT_LT(logging::Level::Error, logging::Level::DPanic);
    EXPECT_LT(logging::Level::Panic, logging::Level::Fatal);
}

// Unlike the level, the encoder name is not folded to lower case: "capitalLevelEncoder" misses by
// one letter and gets the Lowercase encoder, as does an empty name.
TEST(ZapLevel, EncoderNamesAreCaseSensitive) {
    struct Case {
        const char* name;
        config::LevelEncoder want;
    };
    const Case cases[] = {
        {"LowercaseLevelEncoder", config::LevelEncoder::Lowercase},
        {"LowercaseColorLevelEncoder", config::LevelEncoder::LowercaseColor},
        {"CapitalLevelEncoder", config::LevelEncoder::Capital},
        {"CapitalColorLevelEncoder", config::LevelEncoder::CapitalColor},
        {"capitalLevelEncoder", config::LevelEncoder::Lowercase},
        {"CAPITALCOLORLEVELENCODER", config::LevelEncoder::Lowercase},
        {"", config::LevelEncoder::Lowercase},
    };
    for (const Case& c : cases) {
        config::Zap zap;
        zap.encode_level = c.name;
        EXPECT_EQ(zap.ZapEncodeLevel(), c.want) << c.name;
    }
}

}  // namespace
