/*
 * Checks that values survive the way into the database and back without change, and that what
 * cannot be represented fails with an error. Records are filled with extreme, empty or awkward
 * values, stored, read again by key and compared field by field. The two servers differ in what
 * they can hold, above all for unsigned 64-bit numbers, so a few expectations depend on the
 * dialect. The later tests treat text and names full of SQL punctuation in the same way.
 */
#include <gtest/gtest.h>

#include "integration/sql_layer/fixture.h"
#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

using namespace std::chrono;
using testrec::Odd;
using testrec::Sample;
using testrec::User;

SQL_LAYER_SUITE(SqlTypes);

// Compares field by field, so a failure names the field that differs. Ratio is compared exactly,
// without a tolerance.
void ExpectSame(const Sample& a, const Sample& b) {
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(a.I64, b.I64);
    EXPECT_EQ(a.I32, b.I32);
    EXPECT_EQ(a.Small, b.Small);
    EXPECT_EQ(a.U64, b.U64);
    EXPECT_EQ(a.Flag, b.Flag);
    EXPECT_EQ(a.Ratio, b.Ratio);
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Long, b.Long);
    EXPECT_EQ(a.MaybeText, b.MaybeText);
    EXPECT_EQ(a.MaybeInt, b.MaybeInt);
    EXPECT_EQ(a.MaybeU64, b.MaybeU64);
    EXPECT_EQ(a.MaybeFlag, b.MaybeFlag);
    EXPECT_EQ(a.At, b.At);
    EXPECT_EQ(a.MaybeAt, b.MaybeAt);
    EXPECT_EQ(a.Ids, b.Ids);
    EXPECT_EQ(a.Tags, b.Tags);
    EXPECT_EQ(a.Blob, b.Blob);
}

// Stores one record with every field set to a hard case and one left at its defaults, so that
// empty values and NULL can be told apart.
TEST_P(SqlTypes, ValuesAndNullsRoundTrip) {
    sql::AutoMigrate<Sample>(*db);
    Sample full;
    full.I64 = INT64_MIN;
    full.I32 = INT32_MAX;
    full.Small = -32768;
    // PostgreSQL stores the field in a signed bigint, so the largest value that fits there is
    // INT64_MAX.
    full.U64 = mysql() ? UINT64_MAX : static_cast<std::uint64_t>(INT64_MAX);
    full.Flag = true;
    // The sum is 0.30000000000000004 as a double, so it comes back equal only if all 17 digits are
    // kept.
    full.Ratio = 0.1 + 0.2;
    // Mixes four-byte characters, both kinds of quotes, a backslash and the placeholder marks of
    // both servers, any of which would be damaged by pasting the text into a statement.
    full.Text = "héllo 世界 🎉 'q' \"d\" \\ ? $1";
    full.Long = std::string(20000, 'x') + "末";
    // Together with the 0 and false below this checks that a present but zero optional is not
    // stored as NULL.
    full.MaybeText = "";  // empty, not NULL
    full.MaybeInt = 0;
    full.MaybeU64 = 5;
    full.MaybeFlag = false;
    full.At = sys_days(year{2023} / 12 / 31) + hours(23) + minutes(59) + seconds(59) + milliseconds(123);
    full.MaybeAt = full.At + milliseconds(1);
    full.Ids = {1, 2, UINT64_MAX};
    full.Tags = {"a", "b,c", "引号\""};
    // The explicit length of 5 is needed because the data starts with a zero byte, where a plain C
    // string would end at once.
    full.Blob.data = std::string("\x00\x01\xff\x00z", 5);
    Sample empty;

    auto q = db->Model<Sample>();
    q.Create(full);
    q.Create(empty);
    EXPECT_NE(full.ID, 0u);
    EXPECT_NE(empty.ID, 0u);
    EXPECT_NE(full.ID, empty.ID);

    ExpectSame(db->Model<Sample>().Where("id = ?", full.ID).First(), full);
    const Sample e = db->Model<Sample>().Where("id = ?", empty.ID).First();
    ExpectSame(e, empty);
    EXPECT_FALSE(e.MaybeText.has_value());
    EXPECT_FALSE(e.MaybeAt.has_value());
    EXPECT_FALSE(e.MaybeFlag.has_value());

    // NULL tests by the server agree with the optionals.
    EXPECT_EQ(db->Model<Sample>().Where("maybe_text IS NULL").Count(), 1);
    // Only the full record matches: the other one holds NULL, and NULL never equals 0.
    EXPECT_EQ(db->Model<Sample>().Where("maybe_int = ?", 0).Count(), 1);

    auto texts = db->Model<Sample>().Order("id").Pluck<std::string>("text");
    EXPECT_EQ(texts, (std::vector<std::string>{full.Text, ""}));
    auto ids = db->Model<Sample>().Order("id", sql::Dir::Desc).Pluck<std::uint64_t>("id");
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{empty.ID, full.ID}));
    EXPECT_THROW(db->Model<Sample>().Pluck<std::string>("no_such"), sql::InvalidColumn);
}

TEST_P(SqlTypes, OutOfRangeValuesFailInsteadOfWrapping) {
    sql::AutoMigrate<Sample>(*db);
    if (!mysql()) {
        Sample s;
        s.U64 = UINT64_MAX;  // PostgreSQL bigint has no room for it
        EXPECT_THROW(db->Model<Sample>().Create(s), sql::Error);
    }
    // A value the column holds but the field cannot: reading fails instead of truncating.
    db->Exec("INSERT INTO samples (i32, small) VALUES (?, ?)", 1, 1);
    // Two to the power of 40 fits the bigint column but is far above 2147483647, the largest value
    // of a 32-bit int.
    db->Exec("UPDATE samples SET i64 = ?", std::int64_t{1} << 40);
    // Describes the samples table a second time with a narrower field. It is never migrated, since
    // it serves only to read the oversized value.
    struct Narrow {
        std::uint64_t ID = 0;
        int I64 = 0;
        static void Describe(record::Schema<Narrow>& s) {
            s.Table("samples");
            s.Field("ID", &Narrow::ID).AutoIncrement();
            s.Field("I64", &Narrow::I64);
        }
    };
    EXPECT_THROW(db->Model<Narrow>().First(), sql::Error);
}

// Defaults replace fields left at zero, and Create puts them into the record as well, so u agrees
// with the stored row without being read again.
TEST_P(SqlTypes, DefaultsApplyToZeroFieldsAtInsert) {
    sql::AutoMigrate<User>(*db);
    User u;
    u.Username = "defaults";
    db->Model<User>().Create(u);
    EXPECT_EQ(u.NickName, "系统用户");
    EXPECT_EQ(u.Enable, 1);
    EXPECT_EQ(u.AuthorityId, 888u);
    EXPECT_NE(u.CreatedAt, sql::Time{});
    EXPECT_EQ(u.CreatedAt, u.UpdatedAt);

    const User stored = db->Model<User>().Where("id = ?", u.ID).First();
    EXPECT_EQ(stored.NickName, "系统用户");
    EXPECT_EQ(stored.Enable, 1);
    EXPECT_EQ(stored.AuthorityId, 888u);
    // Equality holds only if the time in the record is no finer than what the column can store.
    EXPECT_EQ(stored.CreatedAt, u.CreatedAt);
    EXPECT_FALSE(stored.Phone.has_value());

    User v;
    v.Username = "given";
    v.NickName = "mine";
    v.Enable = 2;
    db->Model<User>().Create(v);
    const User w = db->Model<User>().Where("username = ?", "given").First();
    EXPECT_EQ(w.NickName, "mine");
    EXPECT_EQ(w.Enable, 2);
}

// Uses names that would change a statement if they were pasted into it; bound as values they must
// come back letter for letter.
TEST_P(SqlTypes, ValuesCarryingSqlAreInert) {
    sql::AutoMigrate<User>(*db);
    const std::vector<std::string> evil = {
        "x'; DROP TABLE sys_users; --",
        "\\'; DROP TABLE sys_users; --",
        "Robert\"); DROP TABLE sys_users; --",
        "? OR 1=1",
        "$1",
        "\\",
        "50%_off",
        "`bt` \"dq\" 'sq'",
        "-- comment",
    };
    for (const auto& name : evil) {
        User u;
        u.Username = name;
        u.NickName = name;
        db->Model<User>().Create(u);
    }
    // All nine names are stored before the first lookup, so a count of 1 shows that each finds its
    // own row and none of the others.
    for (const auto& name : evil) {
        const User u = db->Model<User>().Where("username = ?", name).First();
        EXPECT_EQ(u.Username, name);
        EXPECT_EQ(u.NickName, name);
        EXPECT_EQ(db->Model<User>().Where("username = ?", name).Count(), 1) << name;
    }
    EXPECT_EQ(db->Model<User>().Count(), static_cast<std::int64_t>(evil.size()));
    // No user set Enable, so every row has the default 1 and Distinct leaves a single value.
    EXPECT_EQ(db->Model<User>().Distinct().Pluck<std::int64_t>("enable"), std::vector<std::int64_t>{1});
    // LIKE with the escaping helper matches the text itself, wildcards included.
    auto like = db->Model<User>().Where("username LIKE ?", sql::Contains("%_o")).Find();
    ASSERT_EQ(like.size(), 1u);
    EXPECT_EQ(like[0].Username, "50%_off");
    // Raw statements bind their arguments too.
    auto rows = db->Raw("SELECT count(*) FROM sys_users WHERE nick_name = ?", "? OR 1=1");
    EXPECT_EQ(rows.i64(0, 0), 1);
}

// The table's column names contain spaces, backticks and double quotes, so this fails wherever a
// name is not quoted for the dialect.
TEST_P(SqlTypes, NamesWithQuotesAndSpacesWork) {
    sql::AutoMigrate<Odd>(*db);
    EXPECT_TRUE(sql::HasTable<Odd>(*db));
    Odd a, b;
    a.Value = "first";
    b.Value = "second";
    db->Model<Odd>().Create(a);
    db->Model<Odd>().Create(b);
    EXPECT_EQ(b.ID, a.ID + 1);

    // Raw conditions are taken as written, so the name has to be quoted through Ident; Update and
    // Order below take the plain name.
    const auto value_is = sql::Cond::Raw(db->Ident("va`l \"ue") + " = ?", {sql::Value(std::string("second"))});
    EXPECT_EQ(db->Model<Odd>().Where(value_is).First().ID, b.ID);
    db->Model<Odd>().Where(value_is).Update("va`l \"ue", "changed");
    // The second row has the higher key, so descending order puts the changed row first.
    EXPECT_EQ(db->Model<Odd>().Order("the \"id` col", sql::Dir::Desc).First().Value, "changed");
    // This is a soft delete: one row remains visible, while both are still counted with Unscoped.
    EXPECT_EQ(db->Model<Odd>().Delete(a), 1u);
    EXPECT_EQ(db->Model<Odd>().Count(), 1);
    EXPECT_EQ(db->Model<Odd>().Unscoped().Count(), 2);

    trace->Clear();
    sql::AutoMigrate<Odd>(*db);  // columns and the oddly named index are recognised
    EXPECT_EQ(trace->Ddl(), 0u);
}

}  // namespace
