/*
 * Starts the server binary against two throwaway MariaDB databases, a PostgreSQL cluster and two
 * Node peers, and lets a test drive it over HTTP. Env's constructor writes the addresses, accounts
 * and keys of these helpers into config.yaml and the process environment, launches the binary and
 * returns once it answers. The test then sends requests through Env and reads their effects back
 * through MyDb, Pg, the mail peer and the captured output. The cluster lock is taken before the
 * first connection to the cluster and released last, because lock_ is declared ahead of the other
 * helpers and members are destroyed in reverse.
 */
#include "signup_env.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace signup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::RequireEnv;

// Reduces a 64-bit draw modulo 16; since 16 divides the generator's range, no digit is favoured.
// Zero or a negative n gives an empty string.
std::string RandomHex(int n) {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += digits[gen() % 16];
    return s;
}

// A YAML double-quoted scalar.
std::string Q(const std::string& text) {
    std::string out = "\"";
    // A quote or backslash gets a backslash in front, so a"b becomes "a\"b" and reads back
    // unchanged.
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string ReadFile(const fs::path& p) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened yields "" and no
    // exception, because the streams only set their error flags.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Lets unique_ptr close the handle on every way out, including the throws in MyConnect and MyRun.
struct MyConnDeleter {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
using MyConn = std::unique_ptr<MYSQL, MyConnDeleter>;

// An empty db connects without a default database, which MyDb needs while its own database does
// not exist yet or is about to go.
MyConn MyConnect(const std::string& db) {
    // The handle is owned before the connection attempt, because a failed mysql_real_connect still
    // leaves it to the caller to close. It also has to stay alive until mysql_error has been
    // copied into the exception.
    MyConn m(mysql_init(nullptr));
    if (!m) throw std::runtime_error("mysql_init failed");
    const unsigned port = static_cast<unsigned>(std::stoul(RequireEnv("MYSQL_PORT")));
    if (!mysql_real_connect(m.get(), RequireEnv("MYSQL_HOST").c_str(), RequireEnv("MYSQL_USER").c_str(),
                            RequireEnv("MYSQL_PASSWORD").c_str(), db.empty() ? nullptr : db.c_str(), port, nullptr,
                            0))
        throw std::runtime_error(std::string("MariaDB connect: ") + mysql_error(m.get()));
    mysql_set_character_set(m.get(), "utf8mb4");
    return m;
}

Rows MyRun(MYSQL* m, const std::string& sql) {
    if (mysql_query(m, sql.c_str()) != 0)
        throw std::runtime_error("MariaDB: " + std::string(mysql_error(m)) + ": " + sql);
    Rows out;
    MYSQL_RES* res = mysql_store_result(m);
    // Statements such as INSERT or CREATE produce no result set, so their caller gets zero rows.
    if (!res) return out;
    const unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // The lengths belong to the row just fetched and must be asked for again after each fetch.
        // Building the string from pointer and length keeps bytes behind an embedded zero; a null
        // pointer is SQL NULL and becomes nullopt, distinct from an empty string.
        unsigned long* len = mysql_fetch_lengths(res);
        Row r;
        for (unsigned i = 0; i < n; ++i)
            r.push_back(row[i] ? std::optional<std::string>(std::string(row[i], len[i])) : std::nullopt);
        out.push_back(std::move(r));
    }
    mysql_free_result(res);
    return out;
}

// Quotes a value for a libpq connection string, where a backslash escapes both itself and the
// single quote: it's becomes 'it\'s'. SQL literals double the quote instead, so this result does
// not belong in a statement.
std::string PgKeyword(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

// An empty password selects PG_PASSWORD. The client_min_messages option keeps back notices, such
// as the one DROP ROLE IF EXISTS raises for an absent role.
std::string AdminConninfo(const std::string& password = {}) {
    return "host=" + PgKeyword(RequireEnv("PG_HOST")) + " port=" + PgKeyword(RequireEnv("PG_PORT")) +
           " user=" + PgKeyword(RequireEnv("PG_USER")) +
           " password=" + PgKeyword(password.empty() ? RequireEnv("PG_PASSWORD") : password) +
           " dbname=postgres sslmode=disable connect_timeout=10 options='-c client_min_messages=warning'";
}

}  // namespace

// ---- MyDb -------------------------------------------------------------------------------------------------------

MyDb::MyDb(const std::string& prefix) : name_(prefix + "_" + RandomHex(10)) {
    // The random tail, ten hex digits after the prefix and an underscore, makes a clash between
    // parallel tests unlikely. CREATE DATABASE has no IF NOT EXISTS, so a clash would throw here
    // and not share tables silently.
    MyConn m = MyConnect("");
    MyRun(m.get(), "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
}

// An exception leaving a destructor would end the test process, so a failed drop is swallowed and
// the database stays behind.
MyDb::~MyDb() {
    try {
        MyConn m = MyConnect("");
        MyRun(m.get(), "DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (...) {
    }
}

// Opens a connection for this one call, so session settings, temporary tables and open
// transactions do not carry over to the next Exec or Query.
void MyDb::Exec(const std::string& sql) const {
    MyConn m = MyConnect(name_);
    MyRun(m.get(), sql);
}

Rows MyDb::Query(const std::string& sql) const {
    MyConn m = MyConnect(name_);
    return MyRun(m.get(), sql);
}

std::string MyDb::Entry(const std::string& alias) const {
    // The values from the environment pass through Q, so a comma, colon or brace in a password
    // cannot end the flow mapping early.
    return "{disable: false, type: mysql, alias-name: " + Q(alias) + ", path: " + Q(RequireEnv("MYSQL_HOST")) +
           ", port: " + Q(RequireEnv("MYSQL_PORT")) + ", config: " + Q("charset=utf8mb4&parseTime=True&loc=Local") +
           ", db-name: " + Q(name_) + ", username: " + Q(RequireEnv("MYSQL_USER")) +
           ", password: " + Q(RequireEnv("MYSQL_PASSWORD")) +
           ", prefix: \"\", singular: false, engine: InnoDB, max-idle-conns: 2, max-open-conns: 4, "
           "log-mode: silent, log-zap: false}";
}

// ---- Pg ---------------------------------------------------------------------------------------------------------

Pg::Pg() : Pg(AdminConninfo()) {}

// When this constructor throws, the destructor does not run, so the failure path has to release
// the connection itself.
Pg::Pg(const std::string& conninfo) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection and must be copied before PQfinish frees it.
        std::string err = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("PostgreSQL connect: " + err);
    }
    conn_ = c;
}

Pg::~Pg() { PQfinish(static_cast<PGconn*>(conn_)); }

void Pg::Exec(const std::string& sql) const { Query(sql); }

Rows Pg::Query(const std::string& sql, const std::vector<std::string>& params) const {
    // The pointers refer to the strings in params, which outlive the call. No parameter types are
    // given, so the server infers them from the statement, and the last argument, 0, asks for
    // results as text. PQexecParams accepts a single statement per call.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(static_cast<PGconn*>(conn_), sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    // A command without rows counts as success too and gives empty Rows. On failure the text is
    // copied before PQclear, because it belongs to the result.
    const auto status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("PostgreSQL: " + err + ": " + sql);
    }
    Rows out;
    for (int i = 0; i < PQntuples(r); ++i) {
        Row row;
        for (int j = 0; j < PQnfields(r); ++j)
            row.push_back(PQgetisnull(r, i, j) ? std::nullopt : std::optional<std::string>(PQgetvalue(r, i, j)));
        out.push_back(std::move(row));
    }
    PQclear(r);
    return out;
}

// No row, no column and SQL NULL all come back as "", so a caller cannot tell them from an empty
// string. Queries that use count(*) or a cast to text avoid the ambiguity.
std::string Pg::One(const std::string& sql, const std::vector<std::string>& params) const {
    Rows rows = Query(sql, params);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return "";
    return *rows[0][0];
}

// ---- ClusterLock ------------------------------------------------------------------------------------------------

ClusterLock::ClusterLock() {
    // The port is part of the name, so processes using the same PG_PORT meet at one lock file,
    // while clusters on other ports do not wait for each other.
    const std::string path = (fs::temp_directory_path() / ("signup-cluster-" + RequireEnv("PG_PORT") + ".lock"));
    // O_CLOEXEC matters: a child program that inherited this descriptor would keep the lock held
    // after the destructor has closed its own copy.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    // Blocks without a time limit until the current holder lets go. A signal can interrupt the
    // wait with EINTR, which only means trying again.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) throw std::runtime_error("cannot lock " + path);
    }
}

ClusterLock::~ClusterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// ---- Peer -------------------------------------------------------------------------------------------------------

Peer::Peer(const std::string& script, const std::vector<std::string>& args) {
    const fs::path peers = fs::path(SOURCE_DIR) / "tests" / "peers";
    // Checked first so that a missing install is reported as such and not as a script that failed
    // to start.
    if (!fs::exists(peers / "node_modules"))
        throw std::runtime_error("tests/peers/node_modules is missing: run scripts/npm-test-tools");
    std::vector<std::string> argv{(peers / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<testsupport::Child>("/usr/bin/node", argv, peers);
    // The peer picks its port itself and announces it on its output; up to 20 s are allowed for
    // that line, and the number is then cut out of the captured text.
    if (!child_->WaitFor("listening on port ", 20s))
        throw std::runtime_error(script + " did not start:\n" + child_->Stdout() + child_->Stderr());
    std::smatch m;
    const std::string out = child_->Stdout();
    if (!std::regex_search(out, m, std::regex("listening on port (\\d+)")))
        throw std::runtime_error("no port from " + script);
    port_ = std::stoi(m[1]);
}

// Anything but status 200 throws, so a test never mistakes a peer's error page for recorded data.
// A body that is not JSON throws from parse.
nlohmann::json Peer::Get(const std::string& path) const {
    testsupport::HttpRequest r;
    r.url = Url() + path;
    auto a = testsupport::Http(r);
    if (a.status != 200) throw std::runtime_error("peer GET " + path + ": " + std::to_string(a.status) + a.error);
    return nlohmann::json::parse(a.body);
}

void Peer::Post(const std::string& path, const nlohmann::json& body) const {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = Url() + path;
    r.headers = {"Content-Type: application/json"};
    r.body = body.dump();
    auto a = testsupport::Http(r);
    if (a.status != 200) throw std::runtime_error("peer POST " + path + ": " + std::to_string(a.status) + a.error);
}

std::string Peer::Output() const { return child_->Stdout() + child_->Stderr(); }

// ---- Env --------------------------------------------------------------------------------------------------------

Env::Env(Options options) : options_(std::move(options)), prefix_("su" + RandomHex(8)) {
    // Comes before the work on the cluster: waiting here keeps another test's roles out of sight.
    // If a later step throws, ~Env does not run, but the helpers built so far are still destroyed
    // in reverse order.
    lock_ = std::make_unique<ClusterLock>();
    pg_ = std::make_unique<Pg>();
    tools_ = std::make_unique<MyDb>("signup_tools");
    metadata_ = std::make_unique<MyDb>("signup_meta");
    // The outer braces are the array and the inner ones its single object, giving [{"accessKeyId":
    // ..., "secretAccessKey": ...}].
    const nlohmann::json creds = nlohmann::json::array({{{"accessKeyId", kAwsKeyId}, {"secretAccessKey", kAwsSecret}}});
    aws_ = std::make_unique<Peer>("aws-peer.js", std::vector<std::string>{"--credentials", creds.dump(), "--region",
                                                                         "cn-northwest-1"});
    mail_ = std::make_unique<Peer>("mail-peer.js", std::vector<std::string>{"--access-key-id", kMailKeyId,
                                                                           "--access-key-secret", kMailSecret});

    dir_ = std::make_unique<testsupport::TempDir>();
    const fs::path src = fs::path(SOURCE_DIR) / "server";
    // The configuration names its language directory relative to the server's directory, so these
    // files are copied into the temporary one. Subdirectories are skipped.
    for (const auto& e : fs::directory_iterator(src / "resource" / "lang"))
        if (e.is_regular_file()) dir_->Write("resource/lang/" + e.path().filename().string(), ReadFile(e.path()));
    for (const auto& e : fs::directory_iterator(src / "templates" / "pages"))
        if (e.is_regular_file()) dir_->Write("templates/pages/" + e.path().filename().string(), ReadFile(e.path()));

    port_ = testsupport::FreePort();
    std::string cfg;
    cfg += "jwt: {signing-key: test-signing-key, expires-time: 7d, buffer-time: 1d, issuer: test}\n";
    cfg += "zap: {level: info, prefix: \"\", format: console, director: log, encode-level: LowercaseLevelEncoder, "
           "stacktrace-key: stacktrace, max-age: 7, show-line: false, log-in-console: false}\n";
    cfg += "redis: {db: 0, addr: \"127.0.0.1:1\", password: \"\"}\n";
    cfg += "system: {env: public, addr: " + std::to_string(port_) +
           ", db-type: mysql, oss-type: local, use-multipoint: false, use-redis: false}\n";
    cfg += "mysql: {db-name: \"\"}\npgsql: {db-name: \"\"}\noracle: {db-name: \"\"}\n";
    cfg += "db-list:\n  - " + metadata_->Entry("varnok_metadata_db") + "\n  - " +
           tools_->Entry("varnok_dba_tools_db") + "\n";
    cfg += "local: {path: uploads/file, store-path: uploads/file}\n";
    cfg += "timer: {start: false, spec: \"@daily\", with_seconds: false}\n";
    cfg += "language: {language: en, dir: ./resource/lang/}\n";
    // Without an explicit mail_region the peer's URL goes into the region setting, which is how
    // the server's mail requests reach the peer. The key id and secret must equal those given to
    // mail-peer.js above.
    cfg += "aliyun-email: {region: " + Q(options_.mail_region.empty() ? mail_->Url() : options_.mail_region) +
           ", secret-id: " + Q(kMailKeyId) + ", secret-key: " + Q(kMailSecret) + ", send-address: " + Q(kMailFrom) +
           "}\n";
    // An empty admin_password means the real one; setting it lets a test give the server a
    // different password from the one the test's own connection uses.
    cfg += "mgr-server: {mgr-ip: " + Q(RequireEnv("PG_HOST")) + ", mgr-port: " + Q(RequireEnv("PG_PORT")) +
           ", admin-user: " + Q(RequireEnv("PG_USER")) + ", admin-password: " +
           Q(options_.admin_password.empty() ? RequireEnv("PG_PASSWORD") : options_.admin_password) +
           ", role-password: " + Q(options_.role_password) + ", console-url: " + Q(options_.console_url) + "}\n";
    cfg += "saas: {saas: " + Q(options_.marketplace ? "2" : "false") + ", service-key: " + Q(options_.service_key) +
           "}\n";
    cfg += "server-list: []\n";
    dir_->Write("config.yaml", cfg);

    // Steers the AWS client to the peer and away from the machine's own setup: the credential and
    // config paths name files that are not created in the temporary directory, and instance
    // metadata is off. One attempt per call means a failure is not retried and the peer sees one
    // request.
    const std::map<std::string, std::string> env = {
        {"AWS_ACCESS_KEY_ID", kAwsKeyId},
        {"AWS_SECRET_ACCESS_KEY", kAwsSecret},
        {"AWS_SESSION_TOKEN", ""},
        {"AWS_ENDPOINT_URL_MARKETPLACE_METERING", aws_->Url()},
        {"AWS_EC2_METADATA_DISABLED", "true"},
        {"AWS_SHARED_CREDENTIALS_FILE", (dir_->path() / "no-aws-credentials").string()},
        {"AWS_CONFIG_FILE", (dir_->path() / "no-aws-config").string()},
        {"AWS_MAX_ATTEMPTS", "1"},
    };
    server_ = std::make_unique<testsupport::Child>(SERVER_BINARY, std::vector<std::string>{"-c", "config.yaml"},
                                                   dir_->path(), env);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool up = false;
    // Stops early when the process has exited, so a server that refuses its configuration fails at
    // once and not after 30 s.
    while (std::chrono::steady_clock::now() < deadline && server_->Running()) {
        testsupport::HttpRequest r;
        r.url = Url("/__probe");
        r.timeout_ms = 1000;
        // Any HTTP status counts as up, even 404, because only the listening socket matters here;
        // 0 stands for no answer.
        if (testsupport::Http(r).status != 0) {
            up = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!up) throw std::runtime_error("the server did not start:" + ServerOutput());
}

Env::~Env() {
    // The server goes first so that it cannot create anything during the cleanup. The body of the
    // destructor runs before the members are destroyed, so pg_ is still connected and the lock
    // still held.
    server_.reset();
    try {
        CleanCluster();
    } catch (...) {
    }
}

// Databases come before roles because PostgreSQL refuses to drop a role that still owns one.
// Comparing with left() takes the prefix literally, where LIKE would read _ and % as wildcards.
void Env::CleanCluster() const {
    const std::vector<std::string> p{prefix_};
    for (const auto& row : pg_->Query("SELECT datname FROM pg_database WHERE left(datname, length($1)) = $1", p))
        pg_->Exec("DROP DATABASE IF EXISTS \"" + *row[0] + "\" WITH (FORCE)");
    for (const auto& row : pg_->Query("SELECT rolname FROM pg_roles WHERE left(rolname, length($1)) = $1", p)) {
        // A quote inside an identifier is doubled, so role a"b is written "a""b"; the closing
        // quote is added in the statement below.
        std::string quoted = "\"";
        for (char c : *row[0]) {
            if (c == '"') quoted.push_back('"');
            quoted.push_back(c);
        }
        pg_->Exec("DROP ROLE IF EXISTS " + quoted + "\"");
    }
}

std::string Env::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

Answer Env::PostRaw(const std::string& path, const std::string& content_type, const std::string& body) const {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = Url(path);
    r.headers = {"Content-Type: " + content_type};
    r.body = body;
    r.timeout_ms = 60000;
    auto a = testsupport::Http(r);
    Answer out{a.status, a.body, {}};
    // With exceptions turned off, a body that is not JSON, such as an HTML page, gives a discarded
    // value. The ordered type keeps the server's key order, so a test can compare dump() with the
    // exact text.
    out.json = nlohmann::ordered_json::parse(a.body, nullptr, false);
    return out;
}

Answer Env::PostJson(const std::string& path, const nlohmann::json& body,
                     const std::vector<std::string>& headers) const {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = Url(path);
    r.headers = {"Content-Type: application/json"};
    // Extra headers, such as the service key, are added after the content type and do not replace
    // it.
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    r.body = body.dump();
    r.timeout_ms = 60000;
    auto a = testsupport::Http(r);
    Answer out{a.status, a.body, {}};
    out.json = nlohmann::ordered_json::parse(a.body, nullptr, false);
    return out;
}

Answer Env::Get(const std::string& path) const {
    testsupport::HttpRequest r;
    r.url = Url(path);
    auto a = testsupport::Http(r);
    return Answer{a.status, a.body, nlohmann::ordered_json::parse(a.body, nullptr, false)};
}

std::string Env::ServerStdout() const { return server_->Stdout(); }

std::string Env::ServerStdoutSettled() const {
    std::string out = server_->Stdout();
    // quiet counts reads in a row that match the one before, and any change sets it back to 0. Ten
    // matches at 10 ms make the 100 ms of silence; 500 rounds are the limit.
    for (int quiet = 0, i = 0; quiet < 10 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string now = server_->Stdout();
        quiet = now == out ? quiet + 1 : 0;
        out = std::move(now);
    }
    return out;
}

std::string Env::ServerStdoutWith(std::string_view text) const {
    std::string out = server_->Stdout();
    // Looks before it sleeps, so text already present costs no delay. After the last round the
    // output is returned as it is, so the caller must check for the text itself.
    for (int i = 0; i < 500 && out.find(text) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out = server_->Stdout();
    }
    return out;
}

std::string Env::ServerOutput() const {
    return "\n--- server stdout ---\n" + server_->Stdout() + "\n--- server stderr ---\n" + server_->Stderr() +
           "\n---------------------";
}

std::string Env::ServerLog() const {
    std::string all;
    std::error_code ec;
    // The error_code overloads turn a log directory that does not exist yet into an empty result,
    // which lets callers poll. Files arrive in directory order, not by time.
    for (auto it = fs::recursive_directory_iterator(dir_->path() / "log", ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file()) all += ReadFile(it->path());
    return all;
}

std::vector<nlohmann::json> Env::Mails() const {
    std::vector<nlohmann::json> out;
    for (const auto& m : mail_->Get("/__mails")) out.push_back(m);
    return out;
}

std::string Env::CodeFor(const std::string& address) const {
    // Each later match overwrites the earlier one, which leaves the newest code since the mails
    // run oldest first. The pattern requires a '<' right after the digits, so the number is taken
    // whole.
    std::string code;
    const std::regex re("注册验证码：(\\d+)<");
    for (const auto& m : Mails()) {
        if (m.value("ToAddress", "") != address) continue;
        std::smatch sm;
        const std::string body = m.value("HtmlBody", "");
        if (std::regex_search(body, sm, re)) code = sm[1];
    }
    return code;
}

void Env::InsertPrivilegeTemplate() {
    // The first test expects the limit roles' rows to repeat the 'Y' and 'N' values set here, and
    // it leaves this row out by its id, 1.
    tools_->Exec(
        "INSERT INTO varnok_role_privilege (id, created_at, updated_at, role_name, max_connects, user_add_priv, "
        "backup_priv, restore_priv) VALUES (1, NOW(), NOW(), 'template', 0, 'Y', 'Y', 'N')");
}

void Env::DropLimitRoles() const {
    // These roles lack the test's prefix, so CleanCluster leaves them and they outlive a test,
    // along with the password they were created with.
    for (int n = 1; n <= 10; ++n) pg_->Exec("DROP ROLE IF EXISTS saas_vip" + std::to_string(n));
}

// ---- text helpers -----------------------------------------------------------------------------------------------

std::string HtmlUnescape(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // One pass from left to right: a replaced entity is not looked at again, so &amp;lt;
        // becomes &lt; and not '<'. An '&' that starts none of the five entities is copied as it
        // is.
        if (text[i] == '&') {
            for (const auto& [entity, ch] : kEntities) {
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out.push_back(ch);
                    i += std::strlen(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

std::string Field(const std::string& html, const std::string& label) {
    const auto at = html.find(label);
    if (at == std::string::npos) return "";
    const auto start = at + label.size();
    // If no '<' follows, find returns npos and the oversized count makes substr run to the end of
    // the text.
    return HtmlUnescape(html.substr(start, html.find('<', start) - start));
}

}  // namespace signup
