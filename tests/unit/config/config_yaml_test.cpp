/*
 * Checks how a server configuration is read from YAML, written back and merged into an existing
 * tree. DecodeServer fills a record that may already hold values and returns a list of errors, so
 * a bad value is reported while the rest is still read. In the other direction EncodeServer builds
 * a tree, MergeYaml lays it over a file's tree and EmitYaml makes the text. Writing tests load the
 * emitted text again where they need structure, and search it directly where quoting matters.
 */
#include "config/yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// --- lenient decoding ----------------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    const char* yaml;
    // Runs after decoding in failing cases too, to show what a bad value left untouched.
    std::function<void(const config::Server&)> check;
    const char* error;  // a text the single expected error contains; null when none is expected
};

// What the configuration holds before each case, so "keeps its value" is visible.
config::Server Before() {
    config::Server s;
    s.jwt.issuer = "old-issuer";
    s.system.addr = 7777;
    s.system.use_redis = true;
    // Three entries with a password make leftovers visible when a file gives a shorter list or an
    // entry without a password.
    for (const char* alias : {"a", "b", "c"}) {
        config::SpecializedDB db;
        db.alias_name = alias;
        db.password = "old-password";
        s.db_list.push_back(db);
    }
    return s;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes) {
    const DecodeCase& c = GetParam();
    config::Server s = Before();
    std::vector<std::string> errors = config::DecodeServer(YAML::Load(c.yaml), s);
    if (c.error) {
        // ASSERT protects the access to errors[0] below, and the exact count shows that one bad
        // value gives one message.
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], HasSubstr(c.error));
    } else {
        EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
    }
    c.check(s);
}

const DecodeCase kDecodeCases[] = {
    {"NumberAsText", "system: {addr: \"8888\"}", [](auto& s) { EXPECT_EQ(s.system.addr, 8888); }, nullptr},
    {"HexNumber", "system: {addr: 0x10}", [](auto& s) { EXPECT_EQ(s.system.addr, 16); }, nullptr},
    {"WholeFloat", "system: {addr: 8888.0}", [](auto& s) { EXPECT_EQ(s.system.addr, 8888); }, nullptr},
    {"EmptyTextIsZero", "system: {addr: \"\"}", [](auto& s) { EXPECT_EQ(s.system.addr, 0); }, nullptr},
    {"BoolAsNumberForInt", "system: {addr: true}", [](auto& s) { EXPECT_EQ(s.system.addr, 1); }, nullptr},
    {"BoolText", "system: {use-redis: \"false\", use-multipoint: \"True\"}",
     [](auto& s) {
         // Quoted texts are accepted as booleans, and "True" shows that a capital letter does not
         // matter.
         EXPECT_FALSE(s.system.use_redis);
         EXPECT_TRUE(s.system.use_multipoint);
     },
     nullptr},
    {"BoolAsNumber", "system: {use-redis: 0, use-multipoint: 2}",
     [](auto& s) {
         // Zero is false and other numbers are true, so 2 counts as true, as 0.5 does in a later
         // case.
         EXPECT_FALSE(s.system.use_redis);
         EXPECT_TRUE(s.system.use_multipoint);
     },
     nullptr},
    {"BoolAsNumberText", "system: {use-redis: \"0\", use-multipoint: \"1\"}",
     [](auto& s) {
         EXPECT_FALSE(s.system.use_redis);
         EXPECT_TRUE(s.system.use_multipoint);
     },
     nullptr},
    {"BoolAsNumberWithFraction", "system: {use-multipoint: 0.5}",
     [](auto& s) { EXPECT_TRUE(s.system.use_multipoint); }, nullptr},
    {"TextNotANumberFailsAndOthersGoOn", "system: {env: prod, addr: abc, db-type: pgsql}",
     [](auto& s) {
         // addr keeps its earlier 7777, while env before it and db-type after it are both taken:
         // the failure does not stop the section.
         EXPECT_EQ(s.system.addr, 7777);
         EXPECT_EQ(s.system.env, "prod");
         EXPECT_EQ(s.system.db_type, "pgsql");
     },
     "system.addr"},
    {"FractionForIntFails", "captcha: {key-long: 1.5}", [](auto& s) { EXPECT_EQ(s.captcha.key_long, 0); },
     "captcha.key-long"},
    {"OutOfRangeFails", "system: {addr: 99999999999999999999}",
     [](auto& s) { EXPECT_EQ(s.system.addr, 7777); }, "out of range"},
    {"NotABoolFails", "system: {use-redis: maybe}", [](auto& s) { EXPECT_TRUE(s.system.use_redis); },
     "system.use-redis"},
    {"NumbersAndBoolsIntoTexts", "pgsql: {port: 5432, password: true}",
     [](auto& s) {
         // Text fields take a plain number or boolean as it is spelt, without an error.
         EXPECT_EQ(s.pgsql.port, "5432");
         EXPECT_EQ(s.pgsql.password, "true");
     },
     nullptr},
    {"ListIntoTextFails", "jwt: {issuer: [a, b]}", [](auto& s) { EXPECT_EQ(s.jwt.issuer, "old-issuer"); },
     "jwt.issuer"},
    {"AbsentKeyKeepsValue", "jwt: {signing-key: k}",
     [](auto& s) {
         EXPECT_EQ(s.jwt.issuer, "old-issuer");
         EXPECT_EQ(s.jwt.signing_key, "k");
     },
     nullptr},
    {"NullKeepsValue", "jwt:\n  issuer:\nsystem:\n", [](auto& s) {
         // A key or a whole section without a value is null in YAML. It acts like an absent one:
         // no error and no reset to a default.
         EXPECT_EQ(s.jwt.issuer, "old-issuer");
         EXPECT_EQ(s.system.addr, 7777);
     },
     nullptr},
    {"SectionAsTextFails", "jwt: abc\nredis: {db: 3}",
     [](auto& s) {
         // The whole section is refused with one error, and the section after it is still read.
         EXPECT_EQ(s.jwt.issuer, "old-issuer");
         EXPECT_EQ(s.redis.db, 3);
     },
     "'jwt'"},
    {"ListHoldsExactlyTheFileEntries", "db-list:\n  - alias-name: x\n    db-name: xdb\n    log-zap: true\n",
     [](auto& s) {
         // The three old entries give way to the one in the file. ASSERT comes first because the
         // next lines index the list.
         ASSERT_EQ(s.db_list.size(), 1u);
         EXPECT_EQ(s.db_list[0].alias_name, "x");
         EXPECT_EQ(s.db_list[0].db_name, "xdb");
         EXPECT_TRUE(s.db_list[0].log_zap);
         EXPECT_EQ(s.db_list[0].password, "");  // nothing left over from the old first entry
     },
     nullptr},
    {"AbsentListKeepsValue", "jwt: {issuer: new}", [](auto& s) { EXPECT_EQ(s.db_list.size(), 3u); }, nullptr},
    {"EmptyListEmpties", "db-list: []", [](auto& s) { EXPECT_TRUE(s.db_list.empty()); }, nullptr},
    {"ListAsTextFails", "db-list: abc", [](auto& s) { EXPECT_EQ(s.db_list.size(), 3u); }, "'db-list'"},
    {"BadListEntrySkipped", "server-list:\n  - {ip: h1, port: 1}\n  - oops\n  - {ip: h3}\n",
     [](auto& s) {
         // "oops" is no mapping and is left out, so h3 moves up to index 1 of the result. The
         // error still counts places in the file, where index 1 is "oops".
         ASSERT_EQ(s.server_list.size(), 2u);
         EXPECT_EQ(s.server_list[0].port, "1");
         EXPECT_EQ(s.server_list[1].ip, "h3");
     },
     "server-list[1]"},
    {"KeysWithUnderscoreAndCamelCase",
     "timer:\n  with_seconds: true\n  detail:\n    - {tableName: t, compareField: created_at, interval: 2160h}\n",
     [](auto& s) {
         // These keys are spelt with an underscore or a capital, unlike the hyphenated keys
         // elsewhere, and must be matched in that spelling.
         EXPECT_TRUE(s.timer.with_seconds);
         ASSERT_EQ(s.timer.detail.size(), 1u);
         EXPECT_EQ(s.timer.detail[0].table_name, "t");
         EXPECT_EQ(s.timer.detail[0].compare_field, "created_at");
         EXPECT_EQ(s.timer.detail[0].interval, "2160h");
     },
     nullptr},
    {"OtherLetterCaseMatches", "timer:\n  detail:\n    - {TableName: t}\nJWT: {Issuer: i}\n",
     [](auto& s) {
         // TableName fits tableName and JWT fits jwt, so letter case is ignored for sections and
         // for keys inside them.
         ASSERT_EQ(s.timer.detail.size(), 1u);
         EXPECT_EQ(s.timer.detail[0].table_name, "t");
         EXPECT_EQ(s.jwt.issuer, "i");
     },
     nullptr},
    {"TopLevelNotAMapping", "- a\n- b\n", [](auto& s) { EXPECT_EQ(s.jwt.issuer, "old-issuer"); },
     "top level"},
    {"EmptyDocumentChangesNothing", "", [](auto& s) { EXPECT_EQ(s, Before()); }, nullptr},
};

// The case name becomes part of the test name, so each must be unique and made of characters
// GoogleTest accepts in names; spaces would be refused.
INSTANTIATE_TEST_SUITE_P(Table, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(DecodeTest, SeveralFailuresAreAllReported) {
    config::Server s;
    // Two bad numbers share a section and the third is in another, so the count of three shows
    // that decoding goes on both within a section and after it.
    auto errors = config::DecodeServer(YAML::Load("system: {addr: x, iplimit-time: y}\nemail: {port: z}\n"), s);
    EXPECT_EQ(errors.size(), 3u) << testing::PrintToString(errors);
}

TEST(DecodeTextList, SplitsTextAtCommas) {
    struct Case {
        const char* yaml;
        std::vector<std::string> want;
        bool ok;
    };
    // Text is cut at commas and nothing is trimmed, so "a, b" gives "a" and " b". Empty text gives
    // an empty list, not a list with one empty text. In [x, [y]] the good element stays although
    // the call fails, and a mapping leaves the old content alone.
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}, true},
        {"one", {"one"}, true},
        {"a, b", {"a", " b"}, true},
        {"\"\"", {}, true},
        {"[x, y]", {"x", "y"}, true},
        {"[x, [y]]", {"x"}, false},
        {"{k: v}", {"kept"}, false},
    };
    for (const Case& c : cases) {
        // The preset element shows whether the call replaced the list or left it as it was.
        std::vector<std::string> out{"kept"};
        std::vector<std::string> errors;
        bool ok = config::yaml_decode::Decode(YAML::Load(c.yaml), "k", out, errors);
        EXPECT_EQ(ok, c.ok) << c.yaml;
        EXPECT_EQ(errors.empty(), c.ok) << c.yaml;
        EXPECT_EQ(out, c.want) << c.yaml;
    }
}

// --- encoding and writing ------------------------------------------------------------------------------------

std::vector<std::string> Keys(const YAML::Node& map) {
    std::vector<std::string> keys;
    // yaml-cpp walks a mapping in the order of the document, which the checks on key order rely
    // on.
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it->first.Scalar());
    return keys;
}

config::Server ReadSample() {
    // SOURCE_DIR has to be a string literal here, as it is joined to the path at compile time.
    std::ifstream in(SOURCE_DIR "/server/config.yaml");
    std::stringstream text;
    text << in.rdbuf();
    config::Server s;
    auto errors = config::DecodeServer(YAML::Load(text.str()), s);
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
    return s;
}

// --- keys no record describes ------------------------------------------------------------------------------

TEST(UnknownKeys, NamesEveryUndescribedKeyOnceWithItsPath) {
    // ADDR passes as addr, while adr is reported under "system" although the file writes "System".
    // List positions count from zero, so the misspelt key of the second entry is at db-list[1].
    // The entry "plain" has no keys to report, and system-x is named although it is empty.
    const YAML::Node tree = YAML::Load(R"(
jwt: {signing-key: k, expire-time: 1h}
System: {ADDR: 8888, adr: 1}
colour: blue
mysql: {db-name: x, hots: h}
db-list:
  - {alias-name: a, type: mysql}
  - {alias-name: b, tpye: pgsql}
  - plain
timer: {start: true, detail: [{tableName: t, intervall: 2h}]}
cors: {whitelist: [{allow-origin: o, allow-all: true}]}
server-list: [{ip: 10.0.0.1, port: "1", name: n}]
system-x: {}
)");
    // Letter case is ignored as decoding ignores it (paths name sections as described); values that are not
    // mappings are left to decoding.
    EXPECT_THAT(config::UnknownKeys(tree),
                testing::UnorderedElementsAre("jwt.expire-time", "system.adr", "colour", "mysql.hots", "db-list[1].tpye",
                            "timer.detail[0].intervall", "cors.whitelist[0].allow-all", "server-list[0].name",
                            "system-x"));
    EXPECT_THAT(config::UnknownKeys(YAML::Load("jwt: {signing-key: k}\nsystem: {addr: 1}\n")), testing::IsEmpty());
}

TEST(Encode, KeepsKeyNamesAndOrder) {
    config::Server s;
    // Lists start empty, and an empty list would show no entry keys; one default entry in each
    // makes them appear in the output.
    s.db_list.resize(1);
    s.timer.detail.resize(1);
    YAML::Node root = YAML::Load(config::EmitYaml(config::EncodeServer(s)));
    EXPECT_THAT(Keys(root),
                ElementsAre("jwt", "zap", "redis", "email", "system", "captcha", "login-throttle", "autocode",
                            "mysql", "pgsql", "oracle", "db-list", "local", "qiniu", "aliyun-oss", "hua-wei-obs", "tencent-cos",
                            "aws-s3", "aliyun-email", "excel", "timer", "cors", "language", "mgr-server", "saas",
                            "server-list", "http", "outbound"));
    EXPECT_THAT(Keys(root["jwt"]), ElementsAre("signing-key", "expires-time", "buffer-time", "issuer"));
    EXPECT_THAT(Keys(root["login-throttle"]),
                ElementsAre("max-failures", "window", "base-delay", "max-delay", "max-entries"));
    EXPECT_THAT(Keys(root["zap"]), ElementsAre("level", "prefix", "format", "director", "encode-level",
                                               "stacktrace-key", "max-age", "show-line", "log-in-console"));
    EXPECT_THAT(Keys(root["db-list"][0]),
                ElementsAre("disable", "type", "alias-name", "path", "port", "config", "db-name", "username",
                            "password", "prefix", "singular", "engine", "max-idle-conns", "max-open-conns",
                            "log-mode", "log-zap"));
    EXPECT_THAT(Keys(root["timer"]), ElementsAre("start", "spec", "with_seconds", "detail"));
    EXPECT_THAT(Keys(root["timer"]["detail"][0]), ElementsAre("tableName", "compareField", "interval"));
    EXPECT_TRUE(root["cors"]["whitelist"].IsSequence());
    // An empty list is still written as a list, so the key does not vanish or turn into null.
    EXPECT_EQ(root["cors"]["whitelist"].size(), 0u);
}

TEST(Encode, RoundTripsTheSampleFile) {
    config::Server sample = ReadSample();
    ASSERT_EQ(sample.db_list.size(), 2u);  // the sample really has content to lose
    ASSERT_EQ(sample.timer.detail.size(), 2u);
    ASSERT_EQ(sample.mysql.port, "13306");

    std::string text = config::EmitYaml(config::EncodeServer(sample));
    // Reading into a fresh record matters: a key lost in writing would show up as a default value
    // that differs from the sample.
    config::Server again;
    auto errors = config::DecodeServer(YAML::Load(text), again);
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
    EXPECT_EQ(again, sample) << text;
}

TEST(Encode, TextsThatLookLikeOtherTypesStayTexts) {
    config::Server s;
    // Written without quotes, these texts would look like a number, a boolean or null to a YAML
    // reader, and "0123" could lose its zero. The excel path resembles none of these and is
    // expected without quotes.
    s.mysql.port = "3306";
    s.mysql.password = "0123";
    s.saas.saas = "false";
    s.jwt.issuer = "null";
    s.jwt.signing_key = "";
    s.redis.addr = "1e5";
    s.excel.dir = "./resource/excel/";
    std::string text = config::EmitYaml(config::EncodeServer(s));
    EXPECT_THAT(text, HasSubstr("port: \"3306\""));
    EXPECT_THAT(text, HasSubstr("password: \"0123\""));
    EXPECT_THAT(text, HasSubstr("saas: \"false\""));
    EXPECT_THAT(text, HasSubstr("issuer: \"null\""));
    EXPECT_THAT(text, HasSubstr("signing-key: \"\""));
    EXPECT_THAT(text, HasSubstr("addr: \"1e5\""));
    EXPECT_THAT(text, HasSubstr("dir: ./resource/excel/"));
    EXPECT_THAT(text, HasSubstr("max-idle-conns: 0\n"));  // numbers and booleans stay plain
    EXPECT_THAT(text, HasSubstr("use-redis: false\n"));
    // A generic YAML reader sees texts where texts were written.
    YAML::Node root = YAML::Load(text);
    // yaml-cpp gives a quoted scalar the tag "!" and a plain one "?", so this shows that the
    // quotes survived.
    EXPECT_EQ(root["mysql"]["password"].Tag(), "!");
    EXPECT_EQ(root["saas"]["saas"].as<std::string>(), "false");
}

TEST(Emit, KeepsQuotedSourceTextsQuoted) {
    // Quotes stay where dropping them would change the type, as with "123" and "true". "x y" reads
    // the same without them and is written plain.
    YAML::Node tree = YAML::Load("a: \"123\"\nb: 123\nc: \"x y\"\nd:\n  - \"true\"\n  - true\ne: ~\n");
    std::string text = config::EmitYaml(tree);
    EXPECT_THAT(text, HasSubstr("a: \"123\""));
    EXPECT_THAT(text, HasSubstr("b: 123\n"));
    EXPECT_THAT(text, HasSubstr("c: x y\n"));
    EXPECT_THAT(text, HasSubstr("- \"true\"\n"));
    EXPECT_THAT(text, HasSubstr("- true\n"));
    EXPECT_THAT(text, HasSubstr("e: ~\n"));
}

TEST(Merge, KeepsKeysTheRecordsDoNotKnow) {
    // The tree holds an unknown section, an unknown key in a known section, a section in other
    // letter case and a list entry with an unknown key, one for each rule checked below.
    YAML::Node file = YAML::Load(
        "extra: {keep: 1}\n"
        "system:\n  addr: 1\n  custom: kept\n"
        "JWT:\n  Issuer: old\n"
        "db-list:\n  - {alias-name: a, unknown: lost-with-the-list}\n");
    config::Server s;
    s.system.addr = 9000;
    s.jwt.issuer = "new";
    s.db_list.resize(2);
    s.db_list[1].alias_name = "b";
    // The merge changes the file's tree in place; the record's values win wherever both have a
    // key.
    config::MergeYaml(file, config::EncodeServer(s));

    // The checks read the emitted text again, so they cover what would end up in a file and not
    // just the tree in memory.
    YAML::Node reread = YAML::Load(config::EmitYaml(file));
    EXPECT_EQ(reread["extra"]["keep"].as<int>(), 1);
    EXPECT_EQ(reread["system"]["custom"].as<std::string>(), "kept");
    EXPECT_EQ(reread["system"]["addr"].as<int>(), 9000);
    EXPECT_EQ(Keys(reread).front(), "extra");  // the file's own order stays
    // A key spelt with other letter case is updated, not duplicated.
    EXPECT_EQ(reread["JWT"]["Issuer"].as<std::string>(), "new");
    // Asking yaml-cpp for a missing key gives an undefined node and does not add the key, so the
    // check leaves the tree as it was.
    EXPECT_FALSE(reread["jwt"].IsDefined());
    // Lists are the record's: replaced as a whole.
    ASSERT_EQ(reread["db-list"].size(), 2u);
    EXPECT_FALSE(reread["db-list"][0]["unknown"].IsDefined());
    EXPECT_EQ(reread["db-list"][1]["alias-name"].as<std::string>(), "b");

    config::Server back;
    // The leftover keys "extra" and "custom" cause no decoding errors, and the record comes back
    // equal to the one merged in.
    EXPECT_TRUE(config::DecodeServer(reread, back).empty());
    EXPECT_EQ(back, s);
}

TEST(Merge, IntoAnEmptyTreeTakesEverything) {
    // A default node is null, not a mapping, so the merge has to cope with a target that has no
    // keys yet.
    YAML::Node empty;
    config::MergeYaml(empty, config::EncodeServer(config::Server{}));
    // The number equals the count of section names listed in the key order test above; a new
    // section changes both.
    EXPECT_EQ(empty.size(), 28u);  // every section, http and outbound included
}

}  // namespace
