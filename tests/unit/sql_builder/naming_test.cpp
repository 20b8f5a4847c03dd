/*
 * Checks the text helpers beneath the SQL builder: turning declared names into column and table
 * names, quoting identifiers and literals, escaping LIKE patterns, and writing and reading RFC
 * 3339 times. These are free functions called directly with literal inputs, so no options or
 * records are involved. The formatting test also depends on the process-wide TZ variable, which it
 * sets itself before the calls that rely on it.
 */
#include "platform/record/naming.h"

#include <gtest/gtest.h>

#include "platform/record/timefmt.h"
#include "platform/sql/naming.h"

namespace {

TEST(SqlNaming, SnakeCaseOfDeclaredNames) {
    // A run of capitals counts as one word, and its last capital starts the next word when a
    // lowercase letter follows: HTTPServer splits into http and server. Digits stay attached to
    // the letters before them.
    const std::pair<const char*, const char*> cases[] = {
        {"ID", "id"},
        {"UUID", "uuid"},
        {"CreatedAt", "created_at"},
        {"SysBaseMenuID", "sys_base_menu_id"},
        {"AuthorityId", "authority_id"},
        {"DiskSpaceMB", "disk_space_mb"},
        {"HTTPServer", "http_server"},
        {"NetIo", "net_io"},
        {"V0", "v0"},
        {"Oauth2Token", "oauth2_token"},
        {"already_snake", "already_snake"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(record::SnakeCase(in), want) << in;
}

TEST(SqlNaming, PluralOfLastWord) {
    // Only the last word changes. A final y becomes "ies" after a consonant (history) but not
    // after a vowel (key), and some words are irregular or stay unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"sys_user", "sys_users"},
        {"sys_authority", "sys_authorities"},
        {"sys_base_menu_btn", "sys_base_menu_btns"},
        {"sys_dictionary_detail", "sys_dictionary_details"},
        {"sys_auto_code_history", "sys_auto_code_histories"},
        {"exa_file_chunk", "exa_file_chunks"},
        {"jwt_blacklist", "jwt_blacklists"},
        {"sys_operation_record", "sys_operation_records"},
        {"box", "boxes"},
        {"status", "statuses"},
        {"key", "keys"},
        {"person", "people"},
        {"equipment", "equipment"},
        {"news", "news"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(record::Pluralize(in), want) << in;
}

TEST(SqlNaming, IdentifiersQuotedPerDialectWithQuotesDoubled) {
    using sql::Dialect;
    EXPECT_EQ(sql::QuoteIdent(Dialect::MySQL, "users"), "`users`");
    EXPECT_EQ(sql::QuoteIdent(Dialect::Postgres, "users"), "\"users\"");
    // Only the dialect's own quote character is doubled; the other one passes through unchanged.
    EXPECT_EQ(sql::QuoteIdent(Dialect::MySQL, "a`b\"c d"), "`a``b\"c d`");
    EXPECT_EQ(sql::QuoteIdent(Dialect::Postgres, "a`b\"c d"), "\"a`b\"\"c d\"");
    EXPECT_THROW(sql::QuoteIdent(Dialect::MySQL, ""), sql::Error);
    // The explicit length keeps the embedded NUL; without it the string would end after "a" and be
    // a valid name.
    EXPECT_THROW(sql::QuoteIdent(Dialect::Postgres, std::string("a\0b", 3)), sql::Error);
}

TEST(SqlNaming, LiteralsEscapeQuotesAndBackslashes) {
    using sql::Dialect;
    EXPECT_EQ(sql::QuoteLiteral(Dialect::MySQL, "it's"), "'it''s'");
    EXPECT_EQ(sql::QuoteLiteral(Dialect::MySQL, "a\\'b"), "'a\\\\''b'");
    EXPECT_EQ(sql::QuoteLiteral(Dialect::Postgres, "it's"), "'it''s'");
    // The E prefix appears only when a backslash is present; the plain quote above does without
    // it.
    EXPECT_EQ(sql::QuoteLiteral(Dialect::Postgres, "a\\'b"), "E'a\\\\''b'");
    EXPECT_THROW(sql::QuoteLiteral(Dialect::Postgres, std::string("a\0", 2)), sql::Error);
}

TEST(SqlNaming, LikePatternsMatchLiterally) {
    // The backslash in the input is escaped too, otherwise it would act as an escape inside the
    // pattern. The outer percent signs stay bare as the wildcards.
    EXPECT_EQ(sql::Contains("50%_off\\"), "%50\\%\\_off\\\\%");
    EXPECT_EQ(sql::EscapeLike("plain"), "plain");
}

TEST(SqlTime, Rfc3339InLocalZoneWithFractionAsNeeded) {
    setenv("TZ", "Asia/Shanghai", 1);
    // tzset makes the C library read TZ again, so it follows each change of the variable.
    tzset();
    using namespace std::chrono;
    // The instant is 02:20:30.12 UTC, which is 10:20:30.12 at +08:00.
    const sql::Time t = sys_days(year{2024} / 5 / 1) + hours(2) + minutes(20) + seconds(30) + milliseconds(120);
    EXPECT_EQ(record::FormatRfc3339(t), "2024-05-01T10:20:30.12+08:00");
    EXPECT_EQ(record::FormatRfc3339(t - milliseconds(120)), "2024-05-01T10:20:30+08:00");
    EXPECT_EQ(record::FormatRfc3339(t + microseconds(5)), "2024-05-01T10:20:30.120005+08:00");
    // The default time prints as year 1 in UTC even while the zone is Shanghai, so it is not
    // shifted to local time.
    EXPECT_EQ(record::FormatRfc3339(sql::Time{}), "0001-01-01T00:00:00Z");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(record::FormatRfc3339(t), "2024-05-01T02:20:30.12Z");
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    // Three hours behind UTC moves the date back to 30 April.
    EXPECT_EQ(record::FormatRfc3339(t), "2024-04-30T23:20:30.12-03:00");
}

TEST(SqlTime, ParsesRfc3339AndRejectsOtherForms) {
    using namespace std::chrono;
    const sql::Time want = sys_days(year{2024} / 5 / 1) + hours(2) + minutes(20) + seconds(30) + milliseconds(120);
    EXPECT_EQ(record::ParseRfc3339("2024-05-01T10:20:30.12+08:00"), want);
    EXPECT_EQ(record::ParseRfc3339("2024-05-01t02:20:30.120000000z"), want);
    EXPECT_EQ(record::ParseRfc3339("2024-04-30T23:20:30.12-03:00"), want);
    EXPECT_EQ(record::ParseRfc3339("0001-01-01T00:00:00Z"), sql::Time{});
    // Each string breaks one rule, such as a missing offset, a day that does not exist, hour 24, a
    // point without digits or an offset without a colon. Failure is reported as an empty result,
    // not an exception.
    for (const char* bad : {"2024-05-01", "2024-05-01 10:20:30Z", "2024-02-30T00:00:00Z", "2024-05-01T24:00:00Z",
                            "2024-05-01T10:20:30", "2024-05-01T10:20:30.Z", "2024-05-01T10:20:30+0800", ""})
        EXPECT_FALSE(record::ParseRfc3339(bad).has_value()) << bad;
}

}  // namespace
