// The first-run set-up through the real binary on both database servers: the check and set-up routes, the database
// and tables created, the configuration written back, refusals, failures that can be repeated, and serialisation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "integration/server/server_fixture.h"
#include "middleware/jwt_auth.h"
#include "model/system/sys_jwt_blacklist.h"
#include "platform/sql/migrator.h"
#include "support/console_tables.h"
#include "support/process.h"
#include "support/scratch_db.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using nlohmann::json;
using srvtest::Output;
using srvtest::ServerDir;
using testsupport::RequireEnv;
using namespace std::chrono_literals;

// Rows the seed leaves, per table.
const std::vector<std::pair<std::string, std::string>> kSeedCounts = {{"sys_apis", "93"},
                                                                      {"casbin_rule", "172"},
                                                                      {"sys_authorities", "3"},
                                                                      {"sys_data_authority_id", "5"},
                                                                      {"sys_base_menus", "31"},
                                                                      {"sys_authority_menus", "49"},
                                                                      {"sys_users", "2"},
                                                                      {"sys_user_authority", "4"},
                                                                      {"sys_dictionaries", "6"},
                                                                      {"sys_dictionary_details", "25"},
                                                                      {"exa_file_upload_and_downloads", "2"}};

// Counts come back as text, which is why the expected numbers are strings. No rows gives a marker
// that matches no count, so the comparison fails instead of reading an empty list.
std::string CountOf(const ScratchDb& db, const std::string& table) {
    auto rows = db.Column("SELECT COUNT(*) FROM " + table);
    return rows.empty() ? "<none>" : rows[0];
}

// The same word serves as the request's dbType, as the stored db-type and as the name of the
// configuration section.
const char* TypeName(Kind k) { return k == Kind::MySQL ? "mysql" : "pgsql"; }

// The set-up request for the server of `kind`, overridable field by field.
json InitRequest(Kind kind, const std::string& db_name, const json& changes = json::object()) {
    const bool my = kind == Kind::MySQL;
    json body = {{"dbType", TypeName(kind)},
                 {"host", RequireEnv(my ? "MYSQL_HOST" : "PG_HOST")},
                 {"port", RequireEnv(my ? "MYSQL_PORT" : "PG_PORT")},
                 {"userName", RequireEnv(my ? "MYSQL_USER" : "PG_USER")},
                 {"password", RequireEnv(my ? "MYSQL_PASSWORD" : "PG_PASSWORD")},
                 {"dbName", db_name}};
    // A change replaces a field of the same name, such as password, and adds one that is not there
    // yet, such as language.
    for (auto& [k, v] : changes.items()) body[k] = v;
    return body;
}

// The language goes out as a header and defaults to zh, which is why most messages expected below
// are Chinese.
json Post(const ServerDir& dir, const std::string& path, const json& body = json::object(),
          const std::string& language = "zh") {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir.Url(path);
    r.headers = {"Content-Type: application/json", "Accept-Language: " + language};
    r.body = body.dump();
    // Set-up creates the database, its tables and the seed rows within one request, so the limit
    // is two minutes.
    r.timeout_ms = 120000;
    auto answer = testsupport::Http(r);
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.error << answer.body;
    // Any other status has already been recorded as a failure. The code -1 matches neither success
    // (0) nor refusal (7), so the caller's own check fails too, without parsing a body that may
    // not be JSON.
    return answer.status == 200 ? json::parse(answer.body) : json{{"code", -1}};
}

bool NeedInit(const ServerDir& dir) {
    json a = Post(dir, "/init/checkdb");
    EXPECT_EQ(a["code"], 0) << a;
    // A missing or non-boolean field makes get throw, which fails the test instead of passing for
    // false.
    return a["data"]["needInit"].get<bool>();
}

// Reads the file anew on each call, so the result is what the server has written up to that
// moment.
YAML::Node WrittenConfig(const ServerDir& dir) { return YAML::LoadFile((dir.path() / "config.yaml").string()); }

class InitDb : public testing::TestWithParam<Kind> {};

// Follows one server from set-up mode through a successful set-up, a refused second one and a
// restart. The checks move from the route's answer to the database, the output, the logs and the
// written file.
TEST_P(InitDb, CreatesTheDatabaseTablesAndWritesTheConfiguration) {
    const Kind kind = GetParam();
    // Reserves a name only; the set-up route must create the database.
    ScratchDb db(kind, ScratchDb::NameOnly{});
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    EXPECT_TRUE(NeedInit(dir));
    // Two languages are sent on purpose: en in the header governs the texts, while fr in the body
    // is the setting to be stored, checked further down.
    json answer = Post(dir, "/init/initdb", InitRequest(kind, db.name(), {{"language", "fr"}}), "en");
    ASSERT_EQ(answer["code"], 0) << answer << Output(*child);
    EXPECT_EQ(answer["data"], "Database created successfully") << answer;
    // The same process must leave set-up mode without a restart.
    EXPECT_FALSE(NeedInit(dir));

    ASSERT_TRUE(db.Exists());
    for (const auto& table : dbtest::ConsoleTableNames()) EXPECT_TRUE(db.HasTable(table)) << table;
    for (const auto& [table, count] : kSeedCounts) EXPECT_EQ(CountOf(db, table), count) << table;
    // Texts given as message keys are in the language of the request that started the set-up.
    EXPECT_EQ(db.Column("SELECT description FROM sys_apis WHERE id = 1"),
              std::vector<std::string>{"User login (required)"});
    EXPECT_EQ(db.Column("SELECT name FROM sys_dictionaries WHERE id = 6"),
              std::vector<std::string>{"Database boolean types"});

    // The administrator's drawn password is shown once on standard output, and nowhere else. (The output is read
    // by another thread: wait for the last progress line.)
    ASSERT_TRUE(child->WaitFor("--> 初始数据成功!", 10s)) << Output(*child);
    const std::string out = child->Stdout();
    const std::string intro = "Initial password of console user admin (shown only once): ";
    // Must stop the test unless the line is there exactly once, since the position computed next
    // relies on find succeeding.
    ASSERT_EQ(srvtest::Count(out, intro), 1u) << out;
    const std::size_t at = out.find(intro) + intro.size();
    // The password is what stands between the introduction and the end of that line.
    const std::string drawn = out.substr(at, out.find('\n', at) - at);
    EXPECT_GE(drawn.size(), 16u);
    // Together with the single introduction above, this shows that no other output line repeats
    // the password.
    EXPECT_EQ(srvtest::Count(out, drawn), 1u);
    EXPECT_EQ(dir.AllLogs().find(drawn), std::string::npos);
    EXPECT_EQ(srvtest::ReadText(dir.path() / "config.yaml").find(drawn), std::string::npos);
    // The shorter text also matches the closing line waited for above, so that line is among the
    // ten.
    EXPECT_EQ(srvtest::Count(out, "初始数据成功!"), 10u) << out;

    YAML::Node cfg = WrittenConfig(dir);
    EXPECT_EQ(cfg["system"]["db-type"].as<std::string>(), TypeName(kind));
    YAML::Node section = cfg[TypeName(kind)];
    EXPECT_EQ(section["db-name"].as<std::string>(), db.name());
    // The request names neither this value nor the log mode, so both come from the server's
    // defaults.
    EXPECT_EQ(section["max-open-conns"].as<int>(), 100);
    EXPECT_EQ(section["log-mode"].as<std::string>(), "error");
    EXPECT_NE(cfg["jwt"]["signing-key"].as<std::string>(), "test-signing-key");
    EXPECT_EQ(cfg["jwt"]["signing-key"].as<std::string>().size(), 36u);
    EXPECT_EQ(cfg["language"]["language"].as<std::string>(), "en") << "an unknown language is stored as en";

    // Done once: the route refuses, whatever the body.
    answer = Post(dir, "/init/initdb", InitRequest(kind, db.name()));
    EXPECT_EQ(answer["code"], 7);
    EXPECT_EQ(answer["msg"], "已存在数据库配置，禁止初始化") << answer;

    // The next start connects directly.
    ::kill(child->pid(), SIGTERM);
    // A clean exit within the limit is part of the check, and it ends the first process before
    // another starts in the same directory.
    ASSERT_EQ(child->Wait(20s), 0) << Output(*child);
    auto again = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*again)) << Output(*again);
    // The new process knows of the set-up only from what the first one left behind.
    EXPECT_FALSE(NeedInit(dir));
}

TEST_P(InitDb, FailuresInstallNothingAndTheRequestCanBeRepeated) {
    const Kind kind = GetParam();
    ScratchDb db(kind, ScratchDb::NameOnly{});
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    const std::string config_before = srvtest::ReadText(dir.path() / "config.yaml");
    // The database name makes the text distinctive, so finding it in the logs can only mean that
    // the password was written there.
    const std::string secret = "wrong-password-" + db.name();
    // One request reaches the server and is turned away for its password, the other goes to a port
    // where nothing listens. Each replaces a single field of a request that would otherwise work.
    const std::vector<json> failing = {
        {{"password", secret}},
        {{"port", std::to_string(testsupport::FreePort())}},
    };
    for (const auto& change : failing) {
        json answer = Post(dir, "/init/initdb", InitRequest(kind, db.name(), change));
        EXPECT_EQ(answer["code"], 7) << change;
        EXPECT_EQ(answer["msg"], "自动创建数据库失败，请查看后台日志，检查后再进行初始化") << answer;
        // Checked after each failure, because a half-finished attempt must not take the server out
        // of set-up mode.
        EXPECT_TRUE(NeedInit(dir)) << change;
    }
    EXPECT_FALSE(db.Exists());
    EXPECT_EQ(dir.AllLogs().find(secret), std::string::npos) << "a password reached the log";
    EXPECT_EQ(srvtest::ReadText(dir.path() / "config.yaml"), config_before) << "nothing may be written";

    // Goes to the same process, so success shows that the failed attempts left no state in the
    // way.
    json answer = Post(dir, "/init/initdb", InitRequest(kind, db.name()));
    EXPECT_EQ(answer["code"], 0) << answer << Output(*child);
    EXPECT_FALSE(NeedInit(dir));
}

// The two servers differ here: on MySQL set-up carries on in the database it finds, on PostgreSQL
// creating it again is an error that ends the request.
TEST_P(InitDb, AnExistingDatabaseIsReusedOnMysqlAndRefusedOnPostgres) {
    const Kind kind = GetParam();
    ScratchDb db(kind);  // exists already
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    json answer = Post(dir, "/init/initdb", InitRequest(kind, db.name()));
    if (kind == Kind::MySQL) {
        EXPECT_EQ(answer["code"], 0) << answer << Output(*child);
        EXPECT_EQ(CountOf(db, "sys_apis"), "93");
        EXPECT_EQ(db.Column("SELECT description FROM sys_apis WHERE id = 1"),
                  std::vector<std::string>{"用户登录(必选)"});

        // A fresh process set up on the seeded database finds every set present and inserts nothing.
        ServerDir second;
        auto next = second.Start();
        ASSERT_TRUE(second.WaitServing(*next)) << Output(*next);
        answer = Post(second, "/init/initdb", InitRequest(kind, db.name()));
        EXPECT_EQ(answer["code"], 0) << answer << Output(*next);
        ASSERT_TRUE(next->WaitFor("--> 初始数据成功!", 10s)) << Output(*next);
        EXPECT_EQ(srvtest::Count(next->Stdout(), "的初始数据已存在!"), 10u) << next->Stdout();
        // No password is drawn, because the administrator's row is already present.
        EXPECT_EQ(srvtest::Count(next->Stdout(), "Initial password"), 0u);
        // Unchanged counts show that the second run added no duplicates.
        for (const auto& [table, count] : kSeedCounts) EXPECT_EQ(CountOf(db, table), count) << table;
    } else {
        EXPECT_EQ(answer["code"], 7) << answer;
        EXPECT_TRUE(NeedInit(dir));
        // The cause is looked for in the error log, as the answer is checked only for its code.
        EXPECT_NE(dir.Log("error").find("already exists"), std::string::npos) << dir.Log("error");
    }
}

TEST_P(InitDb, TwoRequestsAtOnceAreSerialised) {
    const Kind kind = GetParam();
    // Separate names make it visible which request did the work: only the winner's database may
    // exist.
    ScratchDb a(kind, ScratchDb::NameOnly{}), b(kind, ScratchDb::NameOnly{});
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    // The async policy gives each request a thread of its own. A deferred one would not start
    // until get is called, and the two would not overlap.
    auto first = std::async(std::launch::async, [&] { return Post(dir, "/init/initdb", InitRequest(kind, a.name())); });
    auto second =
        std::async(std::launch::async, [&] { return Post(dir, "/init/initdb", InitRequest(kind, b.name())); });
    json x = first.get(), y = second.get();
    // One success (0) and one refusal (7) add up to 7. Two successes would give 0 and two refusals
    // 14.
    EXPECT_EQ(x["code"].get<int>() + y["code"].get<int>(), 7) << x << y;
    const bool a_won = x["code"] == 0;
    // The loser gets the answer of a finished set-up, so it was judged after the winner's
    // configuration was in place.
    EXPECT_TRUE((a_won ? y : x)["msg"] == "已存在数据库配置，禁止初始化") << x << y;
    EXPECT_EQ(a.Exists(), a_won);
    // The loser must be refused before it creates anything.
    EXPECT_EQ(b.Exists(), !a_won);
}

INSTANTIATE_TEST_SUITE_P(InitDb, InitDb, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const testing::TestParamInfo<Kind>& i) {
                             return std::string(i.param == Kind::MySQL ? "MySQL" : "Postgres");
                         });

// --- requests that never reach a database ------------------------------------------------------------------------

TEST(InitDbRequest, MissingFieldsAndBadBodiesAreRefused) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // The first body lacks the user name, the second the database name, and the third is not an
    // object at all.
    for (const json& body : {json{{"dbName", "x"}}, json{{"userName", "root"}}, json::array()}) {
        json answer = Post(dir, "/init/initdb", body);
        EXPECT_EQ(answer["code"], 7) << body;
        EXPECT_EQ(answer["msg"], "参数校验不通过") << body << answer;
    }
    // Requests refused at this stage must leave the server ready for a proper one.
    EXPECT_TRUE(NeedInit(dir));
}

TEST(InitDbRequest, UnknownDatabaseTypesPickMysql) {
    // Empty, differently cased and unknown names all take the same path; the match on the type is
    // exact.
    for (const char* type : {"", "MySQL", "oracle"}) {
        // Each type needs a new database name and a new server, since a server accepts set-up only
        // once.
        ScratchDb db(Kind::MySQL, ScratchDb::NameOnly{});
        ServerDir dir;
        auto child = dir.Start();
        ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
        json answer = Post(dir, "/init/initdb", InitRequest(Kind::MySQL, db.name(), {{"dbType", type}}));
        EXPECT_EQ(answer["code"], 0) << type << answer << Output(*child);
        // The file holds the type that was used, not the word that was sent.
        EXPECT_EQ(WrittenConfig(dir)["system"]["db-type"].as<std::string>(), "mysql") << type;
        EXPECT_TRUE(db.Exists()) << type;
    }
}

// --- a configured primary database that cannot be opened --------------------------------------------------------

// Polls until `pred` holds; the limit only keeps a broken server from hanging the suite.
template <class P>
bool Eventually(P pred, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(100ms);
    }
    // One last try after the deadline catches a condition that came true during the final pause.
    return pred();
}

// A TCP relay from a loopback port to a database server. Until Start() nothing listens on the port, so the database
// is unreachable at that address exactly as a stopped server is; afterwards every byte passes unchanged.
class Relay {
public:
    // The port is chosen here but not bound, so its number can go into a configuration before the
    // relay starts. The target must be an IPv4 address in dotted form or localhost, as no name is
    // looked up.
    Relay(std::string to_host, int to_port) : port_(testsupport::FreePort()), host_(std::move(to_host)), to_(to_port) {}
    ~Relay() {
        // The order matters: the flag ends the loops, the acceptor is joined first so that nothing
        // is added to the pumps while they are joined, and the listening socket is closed once
        // nobody polls it.
        stop_ = true;
        // Not joinable when Start was never called or failed before creating the thread.
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : pumps_) t.join();
        if (listen_fd_ >= 0) ::close(listen_fd_);
    }
    int port() const { return port_; }

    void Start() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Address("127.0.0.1", port_);
        // A failed assertion leaves only this function. No acceptor is started then, and the
        // destructor still closes the socket.
        ASSERT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(listen_fd_, 16), 0);
        // Started last, so the thread finds a socket that is already listening.
        acceptor_ = std::thread([this] { Accept(); });
    }

private:
    static sockaddr_in Address(const std::string& host, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr);
        return a;
    }

    void Accept() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 100 ms limit makes the loop look at the stop flag even when no client arrives. A
            // timeout and an error both go round again.
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to = Address(host_, to_);
            // When the database cannot be reached, the client's connection is closed as well, so
            // the server sees a broken connection and not a silent one.
            if (::connect(upstream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                ::close(client);
                ::close(upstream);
                continue;
            }
            // The descriptors are captured by value and handed over: from here on Pump closes
            // both.
            pumps_.emplace_back([this, client, upstream] { Pump(client, upstream); });
        }
    }

    // Copies both ways until either side closes or the relay stops.
    void Pump(int a, int b) {
        char buf[16384];
        while (!stop_) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                // Hang-ups and errors are read too, because it is the read returning zero or less
                // that ends the connection.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0) open = false;
                // A write may take fewer bytes than offered. If 16384 were read and 10000 written,
                // the next pass offers the remaining 6384. The target is the other socket, index 1
                // - i.
                for (ssize_t done = 0; open && done < n;) {
                    const ssize_t w = ::write(p[1 - i].fd, buf + done, static_cast<std::size_t>(n - done));
                    if (w <= 0)
                        open = false;
                    else
                        done += w;
                }
            }
            if (!open) break;
        }
        ::close(a);
        ::close(b);
    }

    const int port_;
    const std::string host_;
    const int to_;
    // Stays at -1 until Start opens the socket, which tells the destructor whether there is
    // anything to close.
    int listen_fd_ = -1;
    // Written by the destructor while the acceptor and the pumps read it, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;  // only the acceptor adds, and it has ended before they are joined
};

// The database exists and answers but rejects the password. The server must still serve, report
// the cause and keep trying.
TEST(PrimaryAtStart, AnUnopenableDatabaseIsReportedWithoutThePasswordAndTriedAgain) {
    ScratchDb db(Kind::MySQL);
    const std::string secret = "not-the-password-7x";
    ServerDir dir({{"system.db-type", "mysql"}, {"mysql", db.Block({{"password", srvtest::Q(secret)}})}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    // Configured means set up, reachable or not.
    EXPECT_FALSE(NeedInit(dir));
    EXPECT_NE(dir.Log("error").find("the primary database could not be opened"), std::string::npos) << dir.Log("error");
    // This is MySQL's own wording, so its presence shows that the underlying reason is passed on
    // to the log.
    EXPECT_NE(dir.Log("error").find("Access denied"), std::string::npos) << dir.Log("error");
    // Every attempt is reported.
    EXPECT_TRUE(Eventually([&] { return srvtest::Count(child->Stderr(), "could not be opened") >= 2; }))
        << Output(*child);
    // Covers the log files and both output streams, as the failure is reported in more than one
    // place.
    EXPECT_EQ((dir.AllLogs() + child->Stderr() + child->Stdout()).find(secret), std::string::npos);
}

TEST(PrimaryAtStart, AnUnreachableDatabaseIsOpenedOnceItAnswersAndSetUpStaysRefused) {
    using consoletest::Call;
    using consoletest::Token;
    ScratchDb db(Kind::MySQL);
    // What a set-up database holds that start-up must load: a rule for the route called, a revoked token.
    {
        // Opened directly, not through the relay, to create just the two tables that the rows
        // below need. The other console tables must be missing until the server creates them.
        auto handle = db.Open();
        policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
        sql::AutoMigrate<model::system::JwtBlacklist>(*handle);
        handle->Close();
    }
    // Grants role 888 the one route called below; without it the polling after the outage would
    // never see success.
    consoletest::Rule(db, "888", "/api/getAllApis", "POST");
    consoletest::SeedTokenUsers(db);  // a token is good only while its user lives and holds the role
    // Made for another id so that it differs from the working token below, which must stay valid.
    const std::string revoked = Token({.id = 9});
    db.Exec("INSERT INTO jwt_blacklists (created_at, updated_at, jwt) VALUES (NOW(), NOW(), '" + revoked + "')");

    // Not started yet, so the server begins with an address where nothing listens.
    Relay relay(RequireEnv("MYSQL_HOST"), std::stoi(RequireEnv("MYSQL_PORT")));
    // Sends the server through the relay, while the test's own queries on db still reach MySQL
    // directly.
    ServerDir dir(
        {{"system.db-type", "mysql"},
         {"mysql", db.Block({{"path", "\"127.0.0.1\""}, {"port", srvtest::Q(std::to_string(relay.port()))}})}});
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::string token = Token({});
    const std::string file_before = srvtest::ReadText(dir.path() / "config.yaml");

    // The outage: not set-up mode, set-up refused without touching the file, console routes say why they fail.
    EXPECT_FALSE(NeedInit(dir));
    // A name that must never turn into a database, which shows that refused set-up requests create
    // nothing.
    ScratchDb other(Kind::MySQL, ScratchDb::NameOnly{});
    json refused = Post(dir, "/init/initdb", InitRequest(Kind::MySQL, other.name()));
    EXPECT_EQ(refused["code"], 7) << refused;
    EXPECT_FALSE(other.Exists());
    EXPECT_EQ(srvtest::ReadText(dir.path() / "config.yaml"), file_before);
    auto during = Call(dir, "POST", "/api/getAllApis", token);
    EXPECT_EQ(during.body["code"], 7) << during.http.body;
    EXPECT_EQ(during.body["msg"], "数据库不可用") << during.http.body;
    // Asked over the direct connection: no table may have been created while the server had no
    // database.
    EXPECT_FALSE(db.HasTable("sys_apis"));
    // Waiting for a second report proves that the server retries by itself before the database is
    // made reachable.
    ASSERT_TRUE(Eventually([&] { return srvtest::Count(child->Stderr(), "could not be opened") >= 2; }))
        << Output(*child);

    // The database answers again: the server opens it by itself.
    relay.Start();
    // Success here needs the late opening to be complete: the user found, the rule loaded and the
    // table present.
    ASSERT_TRUE(Eventually([&] { return Call(dir, "POST", "/api/getAllApis", token).body["code"] == 0; }))
        << Output(*child) << dir.AllLogs();
    for (const std::string& table : dbtest::ConsoleTableNames()) EXPECT_TRUE(db.HasTable(table)) << table;
    // The revocation was in the table before the server connected, so refusing this token shows
    // that the list is loaded on a late opening too.
    auto refused_token = Call(dir, "POST", "/api/getAllApis", revoked);
    EXPECT_EQ(refused_token.body["code"], 7) << refused_token.http.body;
    EXPECT_EQ(refused_token.body["msg"], middleware::kTokenRevoked) << refused_token.http.body;
    EXPECT_FALSE(NeedInit(dir));
    // Set-up stays refused after recovery as it was during the outage, because the configuration
    // already names a database.
    EXPECT_EQ(Post(dir, "/init/initdb", InitRequest(Kind::MySQL, other.name()))["code"], 7);
    EXPECT_NE(dir.Log("info").find("the primary database is open"), std::string::npos) << dir.Log("info");
    // Neither the refused requests nor the late opening may rewrite the configuration.
    EXPECT_EQ(srvtest::ReadText(dir.path() / "config.yaml"), file_before);

    // The server is stopped here while the relay is still running, so shutdown is tested with a
    // live database connection.
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(30s), 0) << Output(*child);
}

}  // namespace
