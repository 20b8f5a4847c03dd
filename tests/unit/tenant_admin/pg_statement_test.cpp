// Statements for the cluster: names reach it as one quoted identifier, texts as one literal, and the echoed form
// never shows a password.
#include "service/customer/pg_admin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using service::customer::PgStatement;

struct IdentCase {
    std::string name;
    std::string quoted;
};

// Of the characters tried here, only the double quote is altered, by doubling: a"b becomes "a""b".
// Semicolons, backslashes, single quotes and multi-byte text stay as they are inside the quotes.
TEST(PgStatement, NamesAreOneQuotedIdentifier) {
    const std::vector<IdentCase> cases = {
        {"tag_alice", R"("tag_alice")"},
        {"Mixed Case", R"("Mixed Case")"},
        {R"(a"b)", R"("a""b")"},
        {R"(x"; DROP ROLE admin; --)", R"("x""; DROP ROLE admin; --")"},
        {R"(back\slash)", R"("back\slash")"},
        {"it's", R"("it's")"},
        {"用户", R"("用户")"},
    };
    for (const auto& c : cases) {
        PgStatement st = PgStatement("DROP ROLE ").Ident(c.name);
        EXPECT_EQ(st.text(), "DROP ROLE " + c.quoted) << c.name;
        EXPECT_EQ(st.echo(), st.text()) << "names are not secret: " << c.name;
    }
}

TEST(PgStatement, NamesNoServerAcceptsAreRefusedBeforeSending) {
    EXPECT_THROW(PgStatement("DROP ROLE ").Ident(""), sql::Error);
    // The length is passed because building a string from the bare literal would stop at the NUL
    // and test the valid name "a" instead.
    EXPECT_THROW(PgStatement("DROP ROLE ").Ident(std::string("a\0b", 3)), sql::Error);
}

struct LiteralCase {
    std::string secret;
    std::string literal;
};

// A quote is doubled, and a backslash also switches the literal to the E'' form, where it is
// doubled as well.
TEST(PgStatement, PasswordsAreOneLiteralAndEchoedMasked) {
    const std::vector<LiteralCase> cases = {
        {"plain", "'plain'"},
        {"o'brien", "'o''brien'"},
        // Backslashes are escaped in an E'' literal, so the text means the same whatever standard_conforming_strings
        // the server runs with.
        {R"(back\slash)", R"(E'back\\slash')"},
        {R"(\'; DROP ROLE x; --)", R"(E'\\''; DROP ROLE x; --')"},
        {"with space", "'with space'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        PgStatement st = PgStatement("CREATE ROLE ").Ident("r").Sql(" LOGIN PASSWORD ").Password(c.secret);
        EXPECT_EQ(st.text(), "CREATE ROLE \"r\" LOGIN PASSWORD " + c.literal) << c.secret;
        // The mask has the same eight stars for each secret, so not even the length shows.
        EXPECT_EQ(st.echo(), "CREATE ROLE \"r\" LOGIN PASSWORD '********'") << c.secret;
        // An empty text is found at position 0 of any string, so this check would fail for the
        // empty password.
        if (!c.secret.empty()) EXPECT_EQ(st.echo().find(c.secret), std::string::npos) << c.secret;
    }
}

TEST(PgStatement, OtherLiteralsAreEchoedAsTheyAre) {
    // Literal applies the same quote doubling as Password but keeps its text in the echo, so a
    // secret must go through Password.
    PgStatement st = PgStatement("COMMENT ON ROLE ").Ident("r").Sql(" IS ").Literal("it's").Sql(";");
    EXPECT_EQ(st.text(), "COMMENT ON ROLE \"r\" IS 'it''s';");
    EXPECT_EQ(st.echo(), st.text());
}

}  // namespace
