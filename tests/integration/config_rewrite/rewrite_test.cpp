// The configuration rewrite on a copy of the sample configuration: the keys and their YAML types, the db-list rules
// for three, one and no entries, keys added by hand surviving, and refusals that leave the file as it was.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/loader.h"
#include "config/misc.h"
#include "config/server.h"
#include "config/yaml.h"
#include "service/system/config_rewrite_service.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using model::system::request::UserConfig;

// Binary mode keeps line endings as they are, so comparing two results compares the files byte for
// byte.
std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A valid request that tests alter one field at a time. The two addresses and the two ports
// differ, so a value written under the wrong key shows up.
UserConfig Request() {
    UserConfig rq;
    rq.MasterIp = "10.1.2.3";
    rq.MasterPort = "3306";
    rq.ComIp = "10.1.2.4";
    rq.ComPort = "5432";
    rq.Saas = "2";
    return rq;
}

config::Saas Deployment() {
    config::Saas d;
    d.metadata_username = "cluster_admin";
    d.metadata_password = "true";  // a text that reads as a flag unless quoted
    d.default_signing_key = "3f0e3c6a-8d7b-4f7e-9a55-0c2d1e6b7a90";
    return d;
}

class Rewrite : public ::testing::Test {
protected:
    // dir_ is declared before file_, so the directory exists when the path is built from it. Every
    // test gets its own copy and the sample stays unchanged.
    Rewrite() : file_(dir_.path() / "config.yaml") {
        fs::copy_file(fs::path(SOURCE_DIR) / "server" / "config.yaml", file_);
    }

    // Replaces db-list in the copy with `entries` copies of the sample's first entry (each with a hand-added key),
    // or removes the key when `entries` is negative.
    void ShapeDbList(int entries) {
        config::ConfigLoader loader(file_);
        // Read() gives a value that tests false on success. ASSERT_ macros need a function
        // returning void, which is why this helper returns nothing.
        ASSERT_FALSE(loader.Read());
        YAML::Node first = loader.Get("db-list")[0];
        YAML::Node tree = loader.Tree();
        if (entries < 0) {
            tree.remove("db-list");
        } else {
            YAML::Node list(YAML::NodeType::Sequence);
            for (int i = 0; i < entries; ++i) {
                // YAML::Node copies share their data. Without Clone every list entry would be the
                // same node, and all would end up with the last note and alias.
                YAML::Node e = YAML::Clone(first);
                e["note"] = "added by hand " + std::to_string(i);
                // Placeholder names such as "alias0" ensure that the aliases expected later can
                // only come from the rewrite.
                e["alias-name"] = "alias" + std::to_string(i);
                list.push_back(e);
            }
            tree["db-list"] = list;
        }
        // The temporary stream is closed at the end of this statement, so the next loader reads
        // the complete file.
        std::ofstream(file_) << config::EmitYaml(tree);
    }

    // Reads the file afresh on each call, so changes made by ShapeDbList are picked up. A failed
    // read is only an EXPECT here because the function returns a value.
    utils::Result<void> Run(const config::Saas& deployment = Deployment()) {
        config::ConfigLoader loader(file_);
        EXPECT_FALSE(loader.Read());
        return service::system::RewriteConfig(loader, Request(), deployment);
    }

    // Parses the file on disk rather than the loader's tree, so a value that was set but not saved
    // is not taken for a written one.
    YAML::Node Written() { return YAML::LoadFile(file_.string()); }

    testsupport::TempDir dir_;
    fs::path file_;
};

// A value as written: its text and whether the writer marked it as text (quoted).
struct Scalar {
    std::string text;
    bool quoted;
};
// Follows a dotted path one key at a time: "mysql.port" becomes root["mysql"]["port"]. A path that
// does not end at a scalar records a failure and yields an empty text.
Scalar At(const YAML::Node& root, const std::string& dotted) {
    YAML::Node cur = root;
    std::stringstream ss(dotted);
    // reset() points cur at the child. Plain assignment to a YAML::Node would instead write the
    // child into the tree being examined.
    for (std::string part; std::getline(ss, part, '.');) cur.reset(cur[part]);
    EXPECT_TRUE(cur.IsScalar()) << dotted;
    // yaml-cpp gives a quoted scalar the tag "!" and a plain one "?", which is how quoting can
    // still be told apart after parsing.
    return {cur.IsScalar() ? cur.Scalar() : "", cur.Tag() == "!"};
}

TEST_F(Rewrite, EveryKeyIsWrittenWithItsType) {
    ShapeDbList(3);
    auto r = Run();
    ASSERT_TRUE(r) << r.error().message;
    YAML::Node root = Written();

    struct Key {
        const char* key;
        const char* text;
        // The YAML type the value must have. Number and Flag must be unquoted; Text may be either,
        // as far as the loop below is concerned.
        enum { Text, Number, Flag } kind;
    };
    // Several expected texts trace back to the helpers: mgr-ip is ComIp, mysql.path is MasterIp,
    // saas.saas is Saas, and the database user, password and signing key come from Deployment().
    const Key keys[] = {
        {"mgr-server.mgr-ip", "10.1.2.4", Key::Text},
        {"mgr-server.mgr-port", "5432", Key::Text},
        {"mysql.path", "10.1.2.3", Key::Text},
        {"mysql.port", "3306", Key::Text},
        {"mysql.disable", "false", Key::Flag},
        {"mysql.type", "mysql", Key::Text},
        {"mysql.alias-name", "varnok_dba_tools_db", Key::Text},
        {"mysql.config", "charset=utf8mb4&parseTime=True&loc=Local", Key::Text},
        {"mysql.db-name", "varnok_dba_tools_db", Key::Text},
        {"mysql.username", "cluster_admin", Key::Text},
        {"mysql.password", "true", Key::Text},
        {"mysql.prefix", "", Key::Text},
        {"mysql.singular", "false", Key::Flag},
        {"mysql.engine", "", Key::Text},
        {"mysql.max-idle-conns", "10", Key::Number},
        {"mysql.max-open-conns", "100", Key::Number},
        {"mysql.log-mode", "", Key::Text},
        {"mysql.log-zap", "false", Key::Flag},
        {"jwt.buffer-time", "1d", Key::Text},
        {"jwt.expires-time", "7d", Key::Text},
        {"jwt.issuer", "zeRoam", Key::Text},
        {"jwt.signing-key", "3f0e3c6a-8d7b-4f7e-9a55-0c2d1e6b7a90", Key::Text},
        {"language.dir", "./resource/lang/", Key::Text},
        {"language.language", "zh", Key::Text},
        {"saas.saas", "2", Key::Text},
        {"system.addr", "8888", Key::Number},
        {"system.db-type", "mysql", Key::Text},
        {"system.env", "public", Key::Text},
        {"system.iplimit-count", "15000", Key::Number},
        {"system.iplimit-time", "3600", Key::Number},
        {"system.oss-type", "local", Key::Text},
        {"system.use-multipoint", "false", Key::Flag},
        {"system.use-redis", "false", Key::Flag},
        {"zap.director", "log", Key::Text},
        {"zap.encode-level", "LowercaseColorLevelEncoder", Key::Text},
        {"zap.format", "console", Key::Text},
        {"zap.level", "info", Key::Text},
        {"zap.log-in-console", "true", Key::Flag},
        {"zap.max-age", "0", Key::Number},
        {"zap.prefix", "[server]", Key::Text},
        {"zap.show-line", "true", Key::Flag},
        {"zap.stacktrace-key", "stacktrace", Key::Text},
        {"captcha.img-height", "80", Key::Number},
        {"captcha.img-width", "240", Key::Number},
        {"captcha.key-long", "6", Key::Number},
        {"local.path", "uploads/file", Key::Text},
        {"local.store-path", "uploads/file", Key::Text},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        Scalar w = At(root, k.key);
        EXPECT_EQ(w.text, k.text);
        // Texts that would read as something else are quoted; numbers and flags are plain.
        if (k.kind != Key::Text) {
            EXPECT_FALSE(w.quoted);
        }
    }
    // Left plain, these would be read as a number ("5432", "3306", "2"), a boolean ("true") or
    // null (the empty prefix), so here the quotes are required.
    for (const char* quoted : {"mgr-server.mgr-port", "mysql.port", "mysql.password", "saas.saas", "mysql.prefix"})
        EXPECT_TRUE(At(root, quoted).quoted) << quoted;

    // The whole file decodes without a type error, and keys the rewrite does not name keep their values.
    config::Server decoded;
    // DecodeServer returns the problems it met; an empty result means each value fitted the type
    // of its field.
    EXPECT_TRUE(config::DecodeServer(root, decoded).empty());
    EXPECT_EQ(decoded.system.addr, 8888);
    EXPECT_EQ(decoded.mysql.port, "3306");
    EXPECT_EQ(decoded.saas.saas, "2");
    // This address and the timer, cors, admin-user and excel values below are not in the table
    // above: they come from the sample and must pass through unchanged.
    EXPECT_EQ(decoded.redis.addr, "127.0.0.1:16379");
    EXPECT_EQ(decoded.timer.detail.size(), 2u);
    EXPECT_EQ(decoded.cors.whitelist.size(), 1u);
    EXPECT_EQ(decoded.mgr_server.admin_user, "dbaas");
    EXPECT_EQ(decoded.excel.dir, "./resource/excel/");
}

TEST_F(Rewrite, DatabaseListEntries) {
    struct Case {
        int entries;
        std::vector<std::string> aliases;
    };
    // The alias depends on the position: index 1 gets the metadata database, while indexes 0 and 2
    // get the tools database. The list keeps its length, so an empty one stays empty.
    const Case cases[] = {
        {3, {"varnok_dba_tools_db", "varnok_metadata_db", "varnok_dba_tools_db"}},
        {1, {"varnok_dba_tools_db"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        // Each round starts from the sample again. ShapeDbList uses the first entry as its
        // template, and an earlier round has already rewritten or emptied the list.
        fs::copy_file(fs::path(SOURCE_DIR) / "server" / "config.yaml", file_, fs::copy_options::overwrite_existing);
        ShapeDbList(c.entries);
        auto r = Run();
        ASSERT_TRUE(r) << r.error().message;
        YAML::Node root = Written();
        ASSERT_TRUE(root["db-list"].IsSequence());
        ASSERT_EQ(root["db-list"].size(), c.aliases.size());
        config::Server decoded;
        ASSERT_TRUE(config::DecodeServer(root, decoded).empty());
        for (std::size_t i = 0; i < c.aliases.size(); ++i) {
            const YAML::Node e = root["db-list"][i];
            const auto& d = decoded.db_list[i];
            // ShapeDbList had set "alias0", "alias1" and so on, so a match proves that the name
            // was replaced. The database name follows the alias.
            EXPECT_EQ(d.alias_name, c.aliases[i]);
            EXPECT_EQ(d.db_name, c.aliases[i]);
            EXPECT_EQ(d.path, "10.1.2.3");
            EXPECT_EQ(d.port, "3306");
            EXPECT_FALSE(d.disable);
            EXPECT_EQ(d.type, "mysql");
            EXPECT_EQ(d.config, "charset=utf8mb4&parseTime=True&loc=Local");
            EXPECT_EQ(d.username, "cluster_admin");
            EXPECT_EQ(d.password, "true");
            EXPECT_EQ(d.prefix, "");
            EXPECT_FALSE(d.singular);
            EXPECT_EQ(d.engine, "");
            EXPECT_EQ(d.max_idle_conns, 10);
            EXPECT_EQ(d.max_open_conns, 100);
            EXPECT_EQ(d.log_mode, "");
            EXPECT_FALSE(d.log_zap);
            // The key added by hand stays, in its place.
            EXPECT_EQ(e["note"].as<std::string>(), "added by hand " + std::to_string(i));
            // The sixteen settings checked above plus the added "note" make 17, so the rewrite
            // neither drops a key nor leaves an extra one.
            EXPECT_EQ(e.size(), 17u);
        }
        // The rest is written even with an empty list.
        EXPECT_EQ(decoded.mgr_server.mgr_ip, "10.1.2.4");
        EXPECT_EQ(decoded.jwt.issuer, "zeRoam");
    }
}

TEST_F(Rewrite, RefusalsLeaveTheFileAsItWas) {
    const std::string before = ReadText(file_);

    config::Saas no_user = Deployment();
    no_user.metadata_username.clear();
    auto r = Run(no_user);
    ASSERT_FALSE(r);
    // The message has to name the missing setting by its configuration path, so that an operator
    // can find it.
    EXPECT_NE(r.error().message.find("saas.metadata-username"), std::string::npos);

    config::Saas no_key = Deployment();
    no_key.default_signing_key.clear();
    r = Run(no_key);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("saas.default-signing-key"), std::string::npos);
    // One comparison covers both refusals, since neither may have touched the file.
    EXPECT_EQ(ReadText(file_), before);

    // No list, or a list that is not of mappings: an internal error, nothing written.
    ShapeDbList(-1);
    const std::string without = ReadText(file_);
    // A malformed configuration is thrown as an exception, unlike the missing settings above,
    // which come back as an error result.
    EXPECT_THROW((void)Run(), std::runtime_error);
    EXPECT_EQ(ReadText(file_), without);
    // The key was removed above, so appending adds the only db-list. Its single entry is a plain
    // text where a mapping is expected.
    std::ofstream(file_, std::ios::app) << "db-list:\n  - just text\n";
    const std::string scalar = ReadText(file_);
    EXPECT_THROW((void)Run(), std::runtime_error);
    EXPECT_EQ(ReadText(file_), scalar);
}

// Addresses and ports that would put other text into the file, or that no client could use: refused, naming the
// field, with the file as it was.
TEST_F(Rewrite, MalformedAddressesAndPortsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        // Selects the request field to replace, so each case spoils one value and leaves the
        // others valid; the refusal can then only be due to that field.
        std::string UserConfig::*field;
        std::string value;
        std::string named;
    };
    // The explicit lengths 5 and 7 keep the embedded zero byte, where a plain literal would end at
    // "5432" or "db". "0" and "65536" lie just outside the range 1 to 65535, while "+5432" and
    // "05432" would be valid by value but are not plain decimal notation.
    const Case cases[] = {
        {&UserConfig::ComPort, "25432 # c\nsystem: {addr: 1}", "com_port"},
        {&UserConfig::ComPort, std::string("5432\0", 5), "com_port"},
        {&UserConfig::ComPort, "0", "com_port"},
        {&UserConfig::ComPort, "65536", "com_port"},
        {&UserConfig::ComPort, "+5432", "com_port"},
        {&UserConfig::ComPort, "05432", "com_port"},
        {&UserConfig::ComPort, "", "com_port"},
        {&UserConfig::MasterPort, " 3306", "master_port"},
        {&UserConfig::MasterPort, "3306x", "master_port"},
        {&UserConfig::MasterIp, "10.1.2.3\nmysql: {}", "master_ip"},
        {&UserConfig::MasterIp, std::string("db\0host", 7), "master_ip"},
        {&UserConfig::MasterIp, "300.1.2.3", "master_ip"},
        {&UserConfig::MasterIp, "db host", "master_ip"},
        {&UserConfig::MasterIp, "", "master_ip"},
        {&UserConfig::ComIp, "-bad.example", "com_ip"},
        {&UserConfig::ComIp, "a..b", "com_ip"},
        {&UserConfig::ComIp, "host:5432", "com_ip"},
    };
    const std::string before = ReadText(file_);
    for (const Case& c : cases) {
        UserConfig rq = Request();
        rq.*c.field = c.value;
        // A fresh loader per case keeps values from one attempt out of the next.
        config::ConfigLoader loader(file_);
        ASSERT_FALSE(loader.Read());
        auto r = service::system::RewriteConfig(loader, rq, Deployment());
        ASSERT_FALSE(r) << c.named << " " << c.value;
        // The kind marks the refusal as the caller's mistake, and the message check below ties it
        // to the field that was spoiled.
        EXPECT_EQ(r.error().kind, utils::ErrorKind::kInvalid);
        EXPECT_NE(r.error().message.find(c.named), std::string::npos) << r.error().message;
        EXPECT_EQ(ReadText(file_), before) << c.value;
    }
    // What a deployment uses passes: names, IPv4, IPv6, the port range's ends.
    for (const auto& [ip, port] : {std::pair<std::string, std::string>{"db-1.internal.example", "1"},
                                   {"::1", "65535"},
                                   {"localhost", "5432"},
                                   {"192.168.0.10", "25432"}}) {
        UserConfig rq = Request();
        rq.ComIp = ip;
        rq.ComPort = port;
        // Earlier rounds have already rewritten the file, so this also covers rewriting a file
        // that was rewritten before.
        config::ConfigLoader loader(file_);
        ASSERT_FALSE(loader.Read());
        auto r = service::system::RewriteConfig(loader, rq, Deployment());
        EXPECT_TRUE(r) << ip << ":" << port << " " << (r ? "" : r.error().message);
        EXPECT_EQ(Written()["mgr-server"]["mgr-port"].as<std::string>(), port);
        // An address such as "::1" is full of colons, which have a meaning in YAML, and still has
        // to come back as the same text.
        EXPECT_EQ(Written()["mgr-server"]["mgr-ip"].as<std::string>(), ip);
    }
}

TEST_F(Rewrite, AFailedWriteKeepsTheValuesForTheNextWrite) {
    testsupport::TempDir other;
    const fs::path gone = other.path() / "sub";
    fs::create_directories(gone);
    fs::copy_file(file_, gone / "config.yaml");
    config::ConfigLoader loader(gone / "config.yaml");
    ASSERT_FALSE(loader.Read());
    // The loader already holds the configuration in memory. With the directory gone, the rewrite
    // can fill in its values but cannot save them.
    fs::remove_all(gone);

    auto r = service::system::RewriteConfig(loader, Request(), Deployment());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
    // The new values stay in the loader after the failed save, which is what lets the later write
    // succeed without repeating the rewrite.
    EXPECT_EQ(loader.Get("jwt.issuer").as<std::string>(), "zeRoam");
    EXPECT_EQ(loader.Get("db-list")[1]["alias-name"].as<std::string>(), "varnok_metadata_db");

    // Only the directory is restored, not the file, so WriteConfig() has to create it entirely
    // from memory.
    fs::create_directories(gone);
    // As with Read(), a result that tests false means success.
    ASSERT_FALSE(loader.WriteConfig());
    config::Server decoded;
    ASSERT_TRUE(config::DecodeServer(YAML::LoadFile((gone / "config.yaml").string()), decoded).empty());
    EXPECT_EQ(decoded.mgr_server.mgr_port, "5432");
}

}  // namespace
