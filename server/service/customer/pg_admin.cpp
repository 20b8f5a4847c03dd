#include "service/customer/pg_admin.h"

#include <libpq-fe.h>

#include <cstdio>
#include <utility>

#include "global/global.h"
#include "platform/sql/naming.h"

namespace service::customer {

namespace {

// How long a connection attempt may take, and how long one provisioning statement may run before the server
// cancels it (a request must not hang on a locked catalog forever).
constexpr const char* kConnectTimeoutSeconds = "10";
constexpr const char* kProvisioningOptions = "-c statement_timeout=60000";

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    return s;
}

void IgnoreNotice(void*, const char*) {}

void Print(Echo where, const std::string& line) {
    if (where == Echo::None) return;
    FILE* out = where == Echo::Stderr ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultFree>;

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
    PGconn* conn = nullptr;

    ~Impl() {
        if (conn) PQfinish(conn);
    }
};

PgAdmin::PgAdmin(std::unique_ptr<Impl> impl, Echo echo) : impl_(std::move(impl)), echo_(echo) {}
PgAdmin::PgAdmin(PgAdmin&&) noexcept = default;
PgAdmin& PgAdmin::operator=(PgAdmin&&) noexcept = default;
PgAdmin::~PgAdmin() = default;

utils::Result<PgAdmin> PgAdmin::Provisioning() {
    const auto cfg = global::Config();
    const auto& m = cfg->mgr_server;
    if (m.mgr_ip.empty() || m.mgr_port.empty())
        return utils::Error{"the cluster's address is not configured (mgr-server.mgr-ip, mgr-server.mgr-port)"};
    auto impl = std::make_unique<Impl>();
    // Passed as separate keywords, never as one connection string: no value can add or change a keyword.
    impl->params = {{"host", m.mgr_ip},
                    {"port", m.mgr_port},
                    {"dbname", "postgres"},
                    {"user", m.admin_user},
                    {"password", m.admin_password},
                    {"sslmode", "disable"},
                    {"connect_timeout", kConnectTimeoutSeconds},
                    {"client_encoding", "UTF8"},
                    {"options", kProvisioningOptions}};
    return PgAdmin(std::move(impl), Echo::Stdout);
}

utils::Result<PgAdmin> PgAdmin::Open(const std::string& dsn) {
    char* err = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(dsn.c_str(), &err);
    if (!parsed) {
        std::string text = err ? Trim(err) : "invalid connection string";
        if (err) PQfreemem(err);
        return utils::Error{text};
    }
    PQconninfoFree(parsed);
    auto impl = std::make_unique<Impl>();
    // The connection string is expanded in place of dbname; its own settings override the defaults before it.
    impl->params = {{"connect_timeout", kConnectTimeoutSeconds}, {"client_encoding", "UTF8"}, {"dbname", dsn}};
    return PgAdmin(std::move(impl), Echo::None);
}

utils::Result<void> PgAdmin::Connect() {
    if (impl_->conn && PQstatus(impl_->conn) == CONNECTION_OK) return {};
    if (impl_->conn) {
        PQfinish(impl_->conn);
        impl_->conn = nullptr;
    }
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : impl_->params) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    impl_->conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!impl_->conn) return utils::Error{"out of memory"};
    if (PQstatus(impl_->conn) != CONNECTION_OK) {
        std::string text = Trim(PQerrorMessage(impl_->conn));
        PQfinish(impl_->conn);
        impl_->conn = nullptr;
        return utils::Error{text.empty() ? "connection failed" : text};
    }
    // Notices ("no privileges could be revoked", ...) are not errors and must not clutter standard error.
    PQsetNoticeProcessor(impl_->conn, IgnoreNotice, nullptr);
    return {};
}

utils::Result<void> PgAdmin::Ping() {
    if (auto r = Connect(); !r) return r;
    PgResult res(PQexec(impl_->conn, ""));
    if (!res || PQresultStatus(res.get()) != PGRES_EMPTY_QUERY) {
        std::string text = Trim(PQerrorMessage(impl_->conn));
        return utils::Error{text.empty() ? "the server does not answer" : text};
    }
    return {};
}

namespace {

utils::Error ErrorOf(PGconn* conn, PGresult* res) {
    std::string text;
    if (res)
        if (const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) text = primary;
    if (text.empty() && res) text = Trim(PQresultErrorMessage(res));
    if (text.empty()) text = Trim(PQerrorMessage(conn));
    if (text.empty()) text = "statement failed";
    return utils::Error{text};
}

}  // namespace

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
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p.c_str());
    // The extended protocol runs exactly one statement: text after a stray ';' cannot become a second one.
    PgResult res(PQexecParams(impl_->conn, st.text().c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
    const auto status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return ErrorOf(impl_->conn, res.get());
    sql::Rows rows;
    const int ncols = PQnfields(res.get());
    const int nrows = PQntuples(res.get());
    for (int c = 0; c < ncols; ++c) {
        rows.columns_.emplace_back(PQfname(res.get(), c));
        rows.binary_.push_back(false);
    }
    rows.cells_.reserve(static_cast<std::size_t>(ncols) * static_cast<std::size_t>(nrows));
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c) {
            sql::Rows::Cell cell;
            cell.null = PQgetisnull(res.get(), r, c) != 0;
            if (!cell.null) cell.text.assign(PQgetvalue(res.get(), r, c), PQgetlength(res.get(), r, c));
            rows.cells_.push_back(std::move(cell));
        }
    return rows;
}

}  // namespace service::customer
