#pragma once
// The cluster side of the tenant administration tests: the PostgreSQL server of scripts/services as the cluster
// (names made unique per test and removed after it), a PostgreSQL server of the test's own for the probe whose
// outcome depends on cluster-wide roles, and capture of standard output and error around an in-process request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "integration/tenant_records/tenant_fixture.h"
#include "support/process.h"
#include "platform/log/stdout_writer.h"

namespace clustertest {

namespace fs = std::filesystem;
using testsupport::RequireEnv;

// Key/value connection text with every value quoted, as libpq reads it.
inline std::string Conninfo(const std::vector<std::pair<std::string, std::string>>& kv) {
    std::string out;
    for (const auto& [k, v] : kv) {
        if (!out.empty()) out += ' ';
        out += k + "='";
        for (char c : v) {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        out += '\'';
    }
    return out;
}

// Runs statements on the cluster as its administrator; creates databases and roles whose names it then removes.
class Cluster {
public:
    Cluster() : admin_(sql::Database::Open(sql::Dialect::Postgres, tenanttest::PgDsn("postgres"))) {}
    ~Cluster() {
        for (auto it = databases_.rbegin(); it != databases_.rend(); ++it)
            Try("DROP DATABASE IF EXISTS " + Id(*it) + " WITH (FORCE)");
        for (auto it = roles_.rbegin(); it != roles_.rend(); ++it) Try("DROP ROLE IF EXISTS " + Id(*it));
        admin_->Close();
    }

    static std::string Id(const std::string& name) { return sql::QuoteIdent(sql::Dialect::Postgres, name); }
    static std::string Lit(const std::string& text) { return sql::QuoteLiteral(sql::Dialect::Postgres, text); }

    void Exec(const std::string& statement) { admin_->Exec(statement); }
    // Runs a statement inside database `db` as the administrator.
    void ExecIn(const std::string& db, const std::string& statement) {
        auto conn = sql::ConnectPostgres(DsnFor(db, RequireEnv("PG_USER"), RequireEnv("PG_PASSWORD")));
        conn->Exec(statement);
    }
    std::vector<std::string> Column(const std::string& db, const std::string& query) {
        auto conn = sql::ConnectPostgres(DsnFor(db, RequireEnv("PG_USER"), RequireEnv("PG_PASSWORD")));
        sql::Rows rows = conn->Query(query);
        std::vector<std::string> out;
        for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(rows.text(r, 0).value_or(""));
        return out;
    }

    std::string CreateDatabase(const std::string& name) {
        admin_->Exec("CREATE DATABASE " + Id(name));
        databases_.push_back(name);
        return name;
    }
    // A login role; dropped (with what it owns) after the test.
    std::string CreateLogin(const std::string& name, const std::string& password) {
        admin_->Exec("CREATE ROLE " + Id(name) + " LOGIN PASSWORD " + Lit(password));
        roles_.push_back(name);
        return name;
    }
    void CreateRole(const std::string& name) {
        admin_->Exec("CREATE ROLE " + Id(name));
        roles_.push_back(name);
    }
    // A role the code under test creates: removed after the test like ours.
    void Adopt(const std::string& role) { roles_.push_back(role); }

    bool RoleExists(const std::string& name) {
        return admin_->Raw("SELECT count(*) FROM pg_roles WHERE rolname = ?", name).i64(0, 0) == 1;
    }
    // Roles granted to `member`.
    std::vector<std::string> MemberOf(const std::string& member) {
        sql::Rows rows = admin_->Raw(
            "SELECT r.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid "
            "JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = ? ORDER BY r.rolname",
            member);
        std::vector<std::string> out;
        for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(rows.text(r, 0).value_or(""));
        return out;
    }

    static std::string DsnFor(const std::string& db, const std::string& user, const std::string& password) {
        return Conninfo({{"host", RequireEnv("PG_HOST")},
                         {"port", RequireEnv("PG_PORT")},
                         {"user", user},
                         {"password", password},
                         {"dbname", db},
                         {"sslmode", "disable"}});
    }

private:
    void Try(const std::string& statement) {
        try {
            admin_->Exec(statement);
        } catch (const std::exception&) {
            // Removal of leftovers on a throwaway server.
        }
    }
    std::shared_ptr<sql::Database> admin_;
    std::vector<std::string> databases_, roles_;
};

// A PostgreSQL server of this test process alone (its own data folder and port), for checks that depend on roles
// every database of a server shares. Started on first use, stopped at exit.
class PrivatePg {
public:
    static PrivatePg& Get() {
        static PrivatePg instance;
        return instance;
    }
    int port() const { return port_; }
    const char* user() const { return "pgadmin"; }
    const char* password() const { return "private-pw"; }
    const std::string& error() const { return error_; }
    // Statements as the administrator, in database postgres.
    void Exec(const std::string& statement) {
        auto conn = sql::ConnectPostgres(Conninfo({{"host", "127.0.0.1"},
                                                   {"port", std::to_string(port_)},
                                                   {"user", user()},
                                                   {"password", password()},
                                                   {"dbname", "postgres"},
                                                   {"sslmode", "disable"}}));
        conn->Exec(statement);
    }

private:
    PrivatePg() {
        std::string bin;
        for (const auto& e : fs::directory_iterator("/usr/lib/postgresql"))
            if (fs::exists(e.path() / "bin" / "pg_ctl")) bin = (e.path() / "bin").string();
        if (bin.empty()) {
            error_ = "PostgreSQL binaries not found under /usr/lib/postgresql";
            return;
        }
        char tmpl[] = "/tmp/tenantpg.XXXXXX";
        if (!mkdtemp(tmpl)) {
            error_ = "mkdtemp failed";
            return;
        }
        dir_ = tmpl;
        ::chmod(dir_.c_str(), 0777);
        const bool root = ::geteuid() == 0;
        const std::string as = root ? "runuser -u postgres -- " : "";
        std::ofstream(dir_ + "/pw") << password() << "\n";
        ::chmod((dir_ + "/pw").c_str(), 0644);
        port_ = testsupport::FreePort();
        const std::string init = as + bin + "/initdb -D " + dir_ + "/data -U " + user() + " --pwfile=" + dir_ +
                                 "/pw -E UTF8 --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256 "
                                 "--no-sync >" +
                                 dir_ + "/initdb.log 2>&1";
        if (std::system(init.c_str()) != 0) {
            error_ = "initdb failed (" + dir_ + "/initdb.log)";
            return;
        }
        const std::string start = as + bin + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                                  "/server.log -w -t 60 -o \"-p " + std::to_string(port_) + " -k " + dir_ +
                                  " -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null 2>&1";
        if (std::system(start.c_str()) != 0) {
            error_ = "pg_ctl start failed (" + dir_ + "/server.log)";
            return;
        }
        stop_ = as + bin + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1";
    }
    ~PrivatePg() {
        if (!stop_.empty()) (void)std::system(stop_.c_str());
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    std::string dir_, stop_, error_;
    int port_ = 0;
};

// Standard output and error of this process while it lives, read back by Out()/Err() after Stop().
class CaptureStd {
public:
    CaptureStd() {
        logging::FlushStdout();
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            std::string path = "/tmp/tenantcap.XXXXXX";
            int fd = mkstemp(path.data());
            paths_[i] = path;
            saved_[i] = ::dup(i + 1);
            ::dup2(fd, i + 1);
            ::close(fd);
        }
    }
    ~CaptureStd() { Stop(); }
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        logging::FlushStdout();
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            ::dup2(saved_[i], i + 1);
            ::close(saved_[i]);
            std::ifstream f(paths_[i], std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            text_[i] = ss.str();
            ::unlink(paths_[i].c_str());
        }
    }
    const std::string& Out() {
        Stop();
        return text_[0];
    }
    const std::string& Err() {
        Stop();
        return text_[1];
    }

private:
    std::string paths_[2], text_[2];
    int saved_[2] = {-1, -1};
    bool stopped_ = false;
};

}  // namespace clustertest
