/*
 * Runs schema and account administration on PostgreSQL and keeps the matching records in the tools
 * database. Schema calls reach a tenant database through OpenTenant, account changes reach the
 * cluster through OpenProvisioning, and both helpers ping before handing over a connection.
 * Statements that change something go through Run, so a name that cannot be quoted and a refusal
 * by the server come back as the same kind of result. The order of records and cluster differs on
 * purpose: UserUpdate writes its records before the grant, while UserDelete removes the record
 * last.
 */
#include "service/customer/tenant_db_service.h"

#include <string_view>
#include <utility>

#include "config/server.h"
#include "platform/log/stdout_writer.h"
#include "service/customer/pg_admin.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/signup_service.h"
#include "service/customer/user_schema_service.h"
#include "service/customer/user_service.h"
#include "service/user/role_privilege_service.h"

namespace service::customer {

namespace {

using model::customer::VarnokUser;
using model::customer::response::UserSchame;

// The oid is named explicitly because before PostgreSQL 12 it was a hidden system column that *
// leaves out. Newer servers return it twice, so SchemaList reads it by position 0 and the other
// columns by name.
constexpr std::string_view kSchemaCatalog = "select oid,* from pg_catalog.pg_namespace;";
constexpr std::string_view kProbeQuery = "SELECT id, email, password FROM users1 WHERE id = ?";
// Ends in PASSWORD and a space because CheckPgSql appends the literal through Password(), which
// keeps it out of the echoed statement.
constexpr std::string_view kProbeRole =
    "CREATE ROLE aws NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT LOGIN NOREPLICATION CONNECTION LIMIT -1 PASSWORD ";

// The leading space separates these words from the server's text they are appended to.
constexpr std::string_view kRetry = " 请检测后重新提交";

using utils::ErrorKind;
using utils::Refusal;

// Builds a statement and runs it. Building fails for a name no server accepts (empty, NUL byte); that failure is
// answered like the server's refusal.
template <class Build>
utils::Result<void> Run(PgAdmin& conn, Build&& build, Echo echo) {
    // Declared outside the try so that only building is covered by the catch. The caller passes a
    // callable, not a finished statement, because Ident throws while the statement is being put
    // together.
    PgStatement st;
    try {
        st = build();
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    return conn.Exec(st, echo);
}

// The tenant database of a request: a connection string that cannot be used is invalid input; a server that does
// not answer is unavailable (its text is logged, not shown).
utils::Result<PgAdmin> OpenTenant(const std::string& dsn, const config::Server& settings) {
    auto conn = PgAdmin::Open(dsn, settings);
    if (!conn) return Refusal(ErrorKind::kInvalid, "检测是否存在失败", conn.error().message);
    if (auto ping = conn->Ping(); !ping) return Refusal(ErrorKind::kUnavailable, "链接失败", "", ping.error().message);
    return std::move(*conn);
}

// Shared by the failed open and the failed ping. Unlike OpenTenant's ping refusal, this one puts
// the server's text into the message, followed by the request to retry.
utils::Error ProvisioningUnavailable(const utils::Error& e) {
    return Refusal(ErrorKind::kUnavailable, "失败", e.message + std::string(kRetry));
}

utils::Result<PgAdmin> OpenProvisioning(const config::Server& settings) {
    auto conn = PgAdmin::Provisioning(settings);
    if (!conn) return ProvisioningUnavailable(conn.error());
    if (auto ping = conn->Ping(); !ping) return ProvisioningUnavailable(ping.error());
    conn->SetEcho(Echo::Stderr);
    return std::move(*conn);
}

}  // namespace

utils::Result<std::vector<UserSchame>> TenantDbService::SchemaList(std::int64_t uid, const std::string& dsn) {
    auto conn = OpenTenant(dsn, *env_.Config());
    if (!conn) return conn.error();
    auto rows = conn->Query(PgStatement(kSchemaCatalog));
    if (!rows) return Refusal(ErrorKind::kFailed, "查询失败", rows.error().message);

    // A negative index means the result lacks that column. Checking once here lets the loop use
    // the indexes without further tests.
    const int c_name = rows->column("nspname"), c_owner = rows->column("nspowner"), c_acl = rows->column("nspacl");
    if (c_name < 0 || c_owner < 0 || c_acl < 0)
        return Refusal(ErrorKind::kFailed, "查询失败", "pg_namespace: unexpected columns");
    std::vector<UserSchame> out;
    for (std::size_t r = 0; r < rows->size(); ++r) {
        UserSchame e;
        e.Oid = rows->i64(r, 0).value_or(0);
        e.Nspname = rows->text(r, c_name).value_or("");
        e.Nspowner = rows->text(r, c_owner).value_or("");
        // nspacl is NULL for a schema that still has its default privileges, so an empty string
        // here is normal and not a read failure.
        e.Nspacl = rows->text(r, c_acl).value_or("");
        // An oid is unique only within one database: the schema public has oid 2200 in every
        // PostgreSQL database. The uid is therefore part of the key.
        auto known = schemas_.GetUserSchemaOid(e.Oid, uid);
        // A lookup that fails for another reason takes neither branch. Nothing is recorded then,
        // so a passing database error cannot add a second row for a known pair, and the schema is
        // listed with its default Role.
        if (known.not_found()) {
            model::customer::UserSchema rec;
            rec.SchemaName = e.Nspname;
            rec.Uid = uid;
            rec.Role = 0;
            rec.Oid = e.Oid;
            (void)schemas_.CreateUserSchema(rec);  // a schema that cannot be recorded is still listed
        } else if (known) {
            e.Role = known->Role;
        }
        // System schemas are recorded like any other but not shown.
        if (e.Nspname.find("pg_") != std::string::npos) continue;
        out.push_back(std::move(e));
    }
    return out;
}

utils::Result<void> TenantDbService::SchemaRole(const std::string& dsn, const std::string& nspname,
                                               const std::string& user_tag,
                                               const std::vector<std::string>& user_names) {
    auto conn = OpenTenant(dsn, *env_.Config());
    if (!conn) return conn.error();
    // Read before the first REVOKE, so a failed lookup leaves the rights on the schema as they
    // were.
    auto accounts = users_.GetAllVarnokByCustomerTag(user_tag);
    if (!accounts) return Refusal(ErrorKind::kFailed, "UserTag用户获取失败", "", accounts.error().message);
    PgAdmin& db = *conn;
    for (const VarnokUser& account : *accounts) {
        auto r = Run(
            db,
            [&] {
                // The login is rebuilt from tag and name: tag "t1" with account "bob" gives the
                // role "t1_bob".
                return PgStatement("REVOKE ALL PRIVILEGES ON SCHEMA ")
                    .Ident(nspname)
                    .Sql(" FROM ")
                    .Ident(user_tag + "_" + account.Name);
            },
            Echo::Stdout);
        if (!r) logging::StdoutLine(r.error().message);
    }
    // These names are used as complete role names, without the tag prefix added above. With an
    // empty list the call only revokes.
    for (const std::string& role : user_names) {
        for (std::string_view right : {"USAGE", "CREATE"}) {
            auto r = Run(
                db,
                [&] {
                    // The right goes in through Sql because it is a keyword from the fixed list
                    // above; Ident would quote it and break the syntax. Logins "a" and "b" give
                    // four statements, both rights for "a" first, so a refusal at "b" leaves "a"
                    // with its grants.
                    return PgStatement("GRANT ").Sql(right).Sql(" ON SCHEMA ").Ident(nspname).Sql(" TO ").Ident(role);
                },
                Echo::None);
            if (!r) return Refusal(ErrorKind::kRefused, "创建schema失败", r.error().message);
        }
    }
    return {};
}

// There is no IF NOT EXISTS, so an existing name is refused by the server. No record is written
// here; SchemaList adds it the next time it lists this database.
utils::Result<void> TenantDbService::SchemaCreate(const std::string& dsn, const std::string& schema) {
    auto conn = OpenTenant(dsn, *env_.Config());
    if (!conn) return conn.error();
    auto r = Run(
        *conn, [&] { return PgStatement("CREATE SCHEMA ").Ident(schema); }, Echo::None);
    if (!r) return Refusal(ErrorKind::kRefused, "创建schema失败", r.error().message);
    return {};
}

utils::Result<void> TenantDbService::SchemaDelete(const std::string& dsn, const std::string& nspname) {
    auto conn = OpenTenant(dsn, *env_.Config());
    if (!conn) return conn.error();
    auto r = Run(
        *conn, [&] { return PgStatement("DROP SCHEMA ").Ident(nspname); }, Echo::None);
    if (!r) return Refusal(ErrorKind::kRefused, "Delete schema失败", r.error().message);
    return {};
}

utils::Result<VarnokUser> TenantDbService::UserUpdate(std::uint64_t id, std::int64_t max_connects) {
    auto account = users_.GetVarnokUser(id);
    if (!account) return account.error();
    VarnokUser user = std::move(*account);
    user.MaxConnects = max_connects;

    // Both lookups come before the first write, so a max_connects value that no limit role carries
    // ends the call with nothing changed.
    auto limit_role = privileges_.GetRolePrivilegeByMaxConnects(max_connects);
    if (!limit_role) return limit_role.error();
    auto assign = assignments_.GetRoleAssignUid(user.ID);
    if (!assign) return assign.error();
    assign->RoleId = static_cast<std::int64_t>(limit_role->ID);
    if (auto r = assignments_.UpdateRoleAssign(*assign); !r) return r.error();
    if (auto r = users_.UpdateUser(user); !r) return r.error();

    auto conn = OpenProvisioning(*env_.Config());
    if (!conn) return conn.error();
    auto r = Run(
        *conn, [&] { return PgStatement("GRANT ").Ident(limit_role->RoleName).Sql(" TO ").Ident(user.DbUser); },
        Echo::Stderr);
    if (!r) return Refusal(ErrorKind::kRefused, "修改失败", r.error().message);
    return user;
}

utils::Result<VarnokUser> TenantDbService::UserDelete(std::uint64_t id) {
    logging::StdoutLine(std::to_string(id));
    auto account = users_.GetVarnokUser(id);
    if (!account) {
        logging::StdoutLine(account.error().message);
        return account.error();
    }
    auto parent = users_.GetVarnokUser(static_cast<std::uint64_t>(account->Pid));
    if (!parent) return parent.error();

    auto conn = OpenProvisioning(*env_.Config());
    if (!conn) return conn.error();
    // The parent's DbUser is used as the name of the database. The revoke has to precede the drop,
    // because PostgreSQL refuses to drop a role that still holds privileges on a database.
    auto revoke = Run(
        *conn,
        [&] {
            return PgStatement("REVOKE ALL PRIVILEGES ON DATABASE ")
                .Ident(parent->DbUser)
                .Sql(" FROM ")
                .Ident(account->DbUser);
        },
        Echo::Stderr);
    if (!revoke) return Refusal(ErrorKind::kRefused, "修改失败", revoke.error().message);
    auto drop = Run(
        *conn, [&] { return PgStatement("DROP ROLE ").Ident(account->DbUser); }, Echo::Stderr);
    if (!drop) {
        logging::StdoutLine(drop.error().message);
        return Refusal(ErrorKind::kRefused, "修改失败", drop.error().message);
    }
    // Last, so that a refused drop leaves the record in place and the account can still be found
    // by its id for another attempt.
    if (auto r = users_.DeleteVarnokUser(*account); !r) return Refusal(ErrorKind::kFailed, "删除失败", r.error().message);
    return std::move(*account);
}

utils::Result<void> TenantDbService::CheckPgSql() {
    // One settings object serves the connection, the role check and the password, so the three
    // agree within a run.
    const auto cfg = env_.Config();
    auto conn = PgAdmin::Provisioning(*cfg);
    if (!conn) {
        logging::StdoutLine("Failed to open a DB connection: " + conn.error().message);
        return {};
    }
    if (!GetPsqlRole(*cfg)) {
        const std::string password = cfg->mgr_server.role_password;
        auto r = Run(
            *conn, [&] { return PgStatement(kProbeRole).Password(password).Sql(";"); }, Echo::Stdout);
        if (!r) return Refusal(ErrorKind::kRefused, "创建role失败", r.error().message);
    }
    std::string email, secret;
    // Asks for the row with id 1. The positions read below follow the select list of kProbeQuery:
    // 1 is the email, 2 the password. A failed query and an empty result both leave the two
    // strings empty, and the greeting is still printed.
    auto rows = conn->Query(PgStatement(kProbeQuery), {"1"}, Echo::Stdout);
    if (!rows) {
        logging::StdoutLine("Failed to execute query: " + rows.error().message);
    } else if (rows->empty()) {
        logging::StdoutLine("Failed to execute query: no rows in result set");
    } else {
        email = rows->text(0, 1).value_or("");
        secret = rows->text(0, 2).value_or("");
    }
    // The stored password is a secret: only whether there is one shows.
    const std::string shown = secret.empty() ? "" : "********";
    logging::StdoutLine("你好 邮箱：" + email + ", 密码：" + shown + ",  欢迎回来!");
    return {};
}

}  // namespace service::customer
