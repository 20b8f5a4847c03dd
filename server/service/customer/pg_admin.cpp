#include "service/customer/pg_admin.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "config/server.h"
#include "platform/sql/naming.h"
#include "platform/log/stdout_writer.h"
#include "utils/outbound.h"

namespace service::customer {

namespace {

// How long one provisioning statement may run before the server cancels it (a request must not hang on a locked
// catalog forever).
constexpr const char* kProvisioningOptions = "-c statement_timeout=60000";

// How long a connection attempt may take: the outbound connect limit in whole seconds, rounded up (libpq counts
// seconds).
std::string ConnectTimeoutSeconds(const config::Server& settings) {
    const auto ms = utils::Outbound(settings).connect_timeout.count();
    return std::to_string(std::max<long long>(1, (ms + 999) / 1000));
}

void Print(Echo where, const std::string& line) {
    if (where == Echo::Stdout) logging::StdoutLine(line);
    if (where == Echo::Stderr) logging::StderrLine(line);
}

}  // namespace

// ---- statements ----------------------------------------------------------------------------------------------

PgStatement& PgStatement::Sql(std::string_view code) {
    text_.append(code);
    echo_.append(code);
    return *this;
}

PgStatement& PgStatement::Ident(std::string_view name) {
    const std::string quoted = sql::QuoteIdent(sql::Dialect::Postgres, name);
    text_.append(quoted);
    echo_.append(quoted);
    return *this;
}

PgStatement& PgStatement::Literal(std::string_view text) {
    const std::string quoted = sql::QuoteLiteral(sql::Dialect::Postgres, text);
    text_.append(quoted);
    echo_.append(quoted);
    return *this;
}

PgStatement& PgStatement::Password(std::string_view secret) {
    text_.append(sql::QuoteLiteral(sql::Dialect::Postgres, secret));
    echo_.append(kMaskedPassword);
    return *this;
}

// ---- sessions ------------------------------------------------------------------------------------------------

struct PgAdmin::Impl {
    std::vector<std::pair<std::string, std::string>> params;  // libpq keywords and values, later ones win
    std::unique_ptr<sql::Connection> conn;
};

PgAdmin::PgAdmin(std::unique_ptr<Impl> impl, Echo echo) : impl_(std::move(impl)), echo_(echo) {}
PgAdmin::PgAdmin(PgAdmin&&) noexcept = default;
PgAdmin& PgAdmin::operator=(PgAdmin&&) noexcept = default;
PgAdmin::~PgAdmin() = default;

utils::Result<PgAdmin> PgAdmin::Provisioning(const config::Server& settings) {
    const config::MgrServer& m = settings.mgr_server;
    if (m.mgr_ip.empty() || m.mgr_port.empty())
        return utils::Failure("the cluster's address is not configured (mgr-server.mgr-ip, mgr-server.mgr-port)");
    auto impl = std::make_unique<Impl>();
    // Passed as separate keywords, never as one connection string: no value can add or change a keyword.
    impl->params = {{"host", m.mgr_ip},
                    {"port", m.mgr_port},
                    {"dbname", "postgres"},
                    {"user", m.admin_user},
                    {"password", m.admin_password},
                    {"sslmode", "disable"},
                    {"connect_timeout", ConnectTimeoutSeconds(settings)},
                    {"client_encoding", "UTF8"},
                    {"options", kProvisioningOptions}};
    return PgAdmin(std::move(impl), Echo::Stdout);
}

utils::Result<PgAdmin> PgAdmin::Open(const std::string& dsn, const config::Server& settings) {
    if (std::string err = sql::CheckPostgresConninfo(dsn); !err.empty()) return utils::Failure(err);
    auto impl = std::make_unique<Impl>();
    // The connection string is expanded in place of dbname; its own settings override the defaults before it.
    impl->params = {{"connect_timeout", ConnectTimeoutSeconds(settings)}, {"client_encoding", "UTF8"}, {"dbname", dsn}};
    return PgAdmin(std::move(impl), Echo::None);
}

utils::Result<void> PgAdmin::Connect() {
    if (impl_->conn && !impl_->conn->broken()) return {};
    impl_->conn.reset();
    try {
        impl_->conn = sql::ConnectPostgres(impl_->params);
    } catch (const sql::Error& e) {
        return utils::Failure(*e.what() ? e.what() : "connection failed");
    }
    return {};
}

utils::Result<void> PgAdmin::Ping() {
    if (auto r = Connect(); !r) return r;
    try {
        impl_->conn->Exec("", {});  // the empty statement: a round trip that touches nothing
    } catch (const sql::Error& e) {
        return utils::Failure(*e.what() ? e.what() : "the server does not answer");
    }
    return {};
}

utils::Result<void> PgAdmin::Exec(const PgStatement& st) { return Exec(st, echo_); }

utils::Result<void> PgAdmin::Exec(const PgStatement& st, Echo echo) {
    auto rows = Query(st, {}, echo);
    if (!rows) return rows.error();
    return {};
}

utils::Result<sql::Rows> PgAdmin::Query(const PgStatement& st, const std::vector<std::string>& params) {
    return Query(st, params, echo_);
}

utils::Result<sql::Rows> PgAdmin::Query(const PgStatement& st, const std::vector<std::string>& params, Echo echo) {
    Print(echo, st.echo());
    if (auto r = Connect(); !r) return r.error();
    std::vector<sql::Value> values(params.begin(), params.end());
    try {
        // One statement per call: the driver sends it with the extended protocol, so text after a stray ';' can
        // never become a second statement.
        return impl_->conn->Query(st.text(), values);
    } catch (const sql::Error& e) {
        return utils::Failure(*e.what() ? e.what() : "statement failed");
    }
}

}  // namespace service::customer
