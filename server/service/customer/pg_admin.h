#pragma once
// Connections to the cluster's PostgreSQL server, over the record layer's PostgreSQL driver: the provisioning connection (mgr-server address, database
// "postgres", the provisioning administrator) and connections to a tenant database by its connection string. Each is
// opened for one request and closed when the object goes (every path, early returns included).
//
//   auto conn = PgAdmin::Provisioning(*env.Config());
//   if (!conn) ...conn.error().message...;                  // the address could not be used at all
//   if (auto ping = conn->Ping(); !ping) ...;                // not reachable, refused, bad credentials
//   auto st = PgStatement("CREATE ROLE ").Ident(role).Sql(" LOGIN PASSWORD ").Password(pw);
//   if (auto r = conn->Exec(st); !r) ...r.error().message...; // the server's own text
//
// Statements are echoed before they run (standard output unless said otherwise) in their echo form, where every
// password is replaced by asterisks. Names are quoted as identifiers and texts as literals by the record layer's
// PostgreSQL quoting (sql::QuoteIdent / sql::QuoteLiteral), nothing else splices values into statements.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/misc.h"
#include "platform/sql/driver.h"
#include "utils/result.h"

namespace config {
struct Server;
}

namespace service::customer {

// One statement in two forms: `text` is sent, `echo` is printed.
class PgStatement {
public:
    PgStatement() = default;
    // Code text written in this program (never request data).
    explicit PgStatement(std::string_view code) { Sql(code); }

    PgStatement& Sql(std::string_view code);
    // A role, database or schema name: double quotes, embedded double quotes doubled. Throws sql::Error for a name
    // that is empty or holds a NUL byte (no server accepts it).
    PgStatement& Ident(std::string_view name);
    // A string literal echoed as it is.
    PgStatement& Literal(std::string_view text);
    // A string literal echoed as asterisks (the same number whatever the secret's length).
    PgStatement& Password(std::string_view secret);

    const std::string& text() const { return text_; }
    const std::string& echo() const { return echo_; }

private:
    std::string text_, echo_;
};

// What a password looks like in echoed statements.
inline constexpr std::string_view kMaskedPassword = "'********'";

enum class Echo { None, Stdout, Stderr };

class PgAdmin {
public:
    // The provisioning connection: mgr-server.mgr-ip and mgr-port, database "postgres", mgr-server.admin-user and
    // admin-password, TLS off, the outbound connect limit. Nothing is sent yet; fails only when the address is not
    // configured. Statements are echoed on standard output by default.
    static utils::Result<PgAdmin> Provisioning(const config::Server& settings);
    // A tenant database by connection string (URL "postgres://..." or "key=value" pairs). Nothing is sent yet; fails
    // when the string cannot be parsed. Statements are not echoed by default.
    static utils::Result<PgAdmin> Open(const std::string& dsn, const config::Server& settings);

    PgAdmin(PgAdmin&&) noexcept;
    PgAdmin& operator=(PgAdmin&&) noexcept;
    ~PgAdmin();

    // Where Exec and Query echo their statements unless told otherwise.
    void SetEcho(Echo echo) { echo_ = echo; }

    // Connects if not yet connected and checks that the server answers.
    utils::Result<void> Ping();
    // Echoes, then runs a statement without result rows (connecting first if needed).
    utils::Result<void> Exec(const PgStatement& st);
    utils::Result<void> Exec(const PgStatement& st, Echo echo);
    // Echoes, then runs a query; each ? outside quotes in the text takes one of `params` in order (sent as text,
    // never spliced).
    utils::Result<sql::Rows> Query(const PgStatement& st, const std::vector<std::string>& params = {});
    utils::Result<sql::Rows> Query(const PgStatement& st, const std::vector<std::string>& params, Echo echo);

private:
    struct Impl;
    explicit PgAdmin(std::unique_ptr<Impl> impl, Echo echo);
    utils::Result<void> Connect();

    std::unique_ptr<Impl> impl_;
    Echo echo_ = Echo::None;
};

}  // namespace service::customer
