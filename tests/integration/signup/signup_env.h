#pragma once
// The world of one sign-up test: fresh MariaDB databases for the tenant tables, the PostgreSQL server of
// scripts/services as the cluster, the marketplace and mail peers (Node, checking signatures with the vendors' own
// libraries), and the real server binary configured to reach all of them.
//
// The cluster's roles are global to the PostgreSQL server, and the connection-limit roles saas_vip1..10 are shared
// by every registration: each test holds an exclusive lock on the cluster while it runs, so parallel test processes
// never see each other's roles.
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace signup {

using Row = std::vector<std::optional<std::string>>;  // nullopt: SQL NULL
using Rows = std::vector<Row>;

// A database made for one test on the MariaDB server, dropped at its end.
class MyDb {
public:
    explicit MyDb(const std::string& prefix);
    ~MyDb();
    MyDb(const MyDb&) = delete;
    MyDb& operator=(const MyDb&) = delete;

    const std::string& name() const { return name_; }
    void Exec(const std::string& sql) const;
    Rows Query(const std::string& sql) const;
    // A db-list entry (YAML flow mapping) reaching this database under `alias`.
    std::string Entry(const std::string& alias) const;

private:
    std::string name_;
};

// A libpq connection to the cluster; throws std::runtime_error with the server's text.
class Pg {
public:
    // Administrative connection to database "postgres" with the services' account.
    Pg();
    // Any connection string (a tenant's pg_dsn); throws when it cannot connect.
    explicit Pg(const std::string& conninfo);
    ~Pg();
    Pg(const Pg&) = delete;
    Pg& operator=(const Pg&) = delete;

    void Exec(const std::string& sql) const;
    // Parameters travel separately from the text.
    Rows Query(const std::string& sql, const std::vector<std::string>& params = {}) const;
    std::string One(const std::string& sql, const std::vector<std::string>& params = {}) const;

private:
    void* conn_ = nullptr;
};

// Holds an exclusive lock on the cluster of scripts/services for the lifetime of the object.
class ClusterLock {
public:
    ClusterLock();
    ~ClusterLock();

private:
    int fd_ = -1;
};

// A Node peer from tests/peers, listening on a free port.
class Peer {
public:
    Peer(const std::string& script, const std::vector<std::string>& args);
    int port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    nlohmann::json Get(const std::string& path) const;
    void Post(const std::string& path, const nlohmann::json& body) const;
    std::string Output() const;

private:
    std::unique_ptr<testsupport::Child> child_;
    int port_ = 0;
};

struct Options {
    bool marketplace = true;      // saas.saas "2"
    std::string service_key = "test-service-key-0123456789";
    std::string admin_password;   // empty: the services' password
    std::string mail_region;      // empty: the mail peer
    std::string console_url = "https://console.example.test/login?x=1&y=<2>";
    std::string role_password = "vip 'role' pass\\word";
};

// Test constants the peers and the server share.
inline constexpr const char* kAwsKeyId = "AKIDSIGNUPTEST";
inline constexpr const char* kAwsSecret = "signup/secret+key=1";
inline constexpr const char* kMailKeyId = "mail-key-id";
inline constexpr const char* kMailSecret = "mail secret&key";
inline constexpr const char* kMailFrom = "noreply@tarnwick.test";

struct Answer {
    long status = 0;
    std::string body;
    nlohmann::ordered_json json;  // the parsed body when it is JSON
};

// Everything one test needs, started in order; stopped and cleaned in reverse.
class Env {
public:
    explicit Env(Options options = {});
    ~Env();

    const Options& options() const { return options_; }
    // A prefix unique to this test: every role and database it makes on the cluster starts with it and is
    // dropped at the end.
    const std::string& prefix() const { return prefix_; }

    std::string Url(const std::string& path) const;
    Answer PostJson(const std::string& path, const nlohmann::json& body,
                    const std::vector<std::string>& headers = {}) const;
    Answer PostRaw(const std::string& path, const std::string& content_type, const std::string& body) const;
    Answer Get(const std::string& path) const;

    std::string ServerStdout() const;
    // The server's standard output once it holds `text`, or after 5 s: the server writes its console lines in
    // batches, a few milliseconds after a request has been answered.
    std::string ServerStdoutWith(std::string_view text) const;
    // The server's standard output once nothing more has arrived for 100 ms (at most 5 s).
    std::string ServerStdoutSettled() const;
    std::string ServerOutput() const;
    // Every file of the server's log (all days, all levels), concatenated.
    std::string ServerLog() const;

    MyDb& tools() { return *tools_; }
    MyDb& metadata() { return *metadata_; }
    Peer& aws() { return *aws_; }
    Peer& mail() { return *mail_; }
    const Pg& pg() const { return *pg_; }

    // The mails the mail peer verified and accepted, oldest first.
    std::vector<nlohmann::json> Mails() const;
    // The newest verification code mailed to `address` (read from the mail's body); "" when none.
    std::string CodeFor(const std::string& address) const;

    // The template privilege row the connection-limit roles copy.
    void InsertPrivilegeTemplate();
    // Removes saas_vip1..10 so that the next main registration creates them.
    void DropLimitRoles() const;

private:
    void CleanCluster() const;

    Options options_;
    std::string prefix_;
    std::unique_ptr<ClusterLock> lock_;
    std::unique_ptr<Pg> pg_;
    std::unique_ptr<MyDb> tools_, metadata_;
    std::unique_ptr<Peer> aws_, mail_;
    std::unique_ptr<testsupport::TempDir> dir_;
    std::unique_ptr<testsupport::Child> server_;
    int port_ = 0;
};

// HTML entities of the mail bodies back to text (&amp; &lt; &gt; &quot; &#39;).
std::string HtmlUnescape(const std::string& text);
// The text after `label` up to the next '<' in an HTML body, unescaped; "" when absent.
std::string Field(const std::string& html, const std::string& label);

}  // namespace signup
