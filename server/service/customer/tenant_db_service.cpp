#include "service/customer/tenant_db_service.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "global/global.h"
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

constexpr std::string_view kSchemaCatalog = "select oid,* from pg_catalog.pg_namespace;";
constexpr std::string_view kProbeQuery = "SELECT id, email, password FROM users1 WHERE id = $1";
constexpr std::string_view kProbeRole =
    "CREATE ROLE aws NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT LOGIN NOREPLICATION CONNECTION LIMIT -1 PASSWORD ";

void Print(FILE* out, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Builds a statement and runs it. Building fails for a name no server accepts (empty, NUL byte); that failure is
// answered like the server's refusal.
template <class Build>
utils::Result<void> Run(PgAdmin& conn, Build&& build, Echo echo) {
    PgStatement st;
    try {
        st = build();
    } catch (const std::exception& e) {
        return utils::Error{e.what()};
    }
    return conn.Exec(st, echo);
}

// The tenant database of a request: a connection string that cannot be used is kTenantOpen, a server that does not
// answer kTenantPing.
AdminOutcome<PgAdmin> OpenTenant(const std::string& dsn) {
    auto conn = PgAdmin::Open(dsn);
    if (!conn) return AdminError{AdminFault::kTenantOpen, conn.error().message};
    if (auto ping = conn->Ping(); !ping) return AdminError{AdminFault::kTenantPing, ping.error().message};
    return std::move(*conn);
}

AdminOutcome<PgAdmin> OpenProvisioning() {
    auto conn = PgAdmin::Provisioning();
    if (!conn) return AdminError{AdminFault::kProvisioning, conn.error().message};
    if (auto ping = conn->Ping(); !ping) return AdminError{AdminFault::kProvisioning, ping.error().message};
    conn->SetEcho(Echo::Stderr);
    return std::move(*conn);
}

}  // namespace

AdminOutcome<std::vector<UserSchame>> TenantDbService::SchemaList(std::int64_t uid, const std::string& dsn) const {
    auto conn = OpenTenant(dsn);
    if (!conn.ok()) return conn.error;
    auto rows = conn.value->Query(PgStatement(kSchemaCatalog));
    if (!rows) return AdminError{AdminFault::kCatalogQuery, rows.error().message};

    const int c_name = rows->column("nspname"), c_owner = rows->column("nspowner"), c_acl = rows->column("nspacl");
    if (c_name < 0 || c_owner < 0 || c_acl < 0)
        return AdminError{AdminFault::kCatalogQuery, "pg_namespace: unexpected columns"};
    UserSchemaService schemas;
    std::vector<UserSchame> out;
    for (std::size_t r = 0; r < rows->size(); ++r) {
        UserSchame e;
        e.Oid = rows->i64(r, 0).value_or(0);
        e.Nspname = rows->text(r, c_name).value_or("");
        e.Nspowner = rows->text(r, c_owner).value_or("");
        e.Nspacl = rows->text(r, c_acl).value_or("");
        auto known = schemas.GetUserSchemaOid(e.Oid, uid);
        if (known.not_found()) {
            model::customer::UserSchema rec;
            rec.SchemaName = e.Nspname;
            rec.Uid = uid;
            rec.Role = 0;
            rec.Oid = e.Oid;
            (void)schemas.CreateUserSchema(rec);  // a schema that cannot be recorded is still listed
        } else if (known) {
            e.Role = known->Role;
        }
        // System schemas are recorded like any other but not shown.
        if (e.Nspname.find("pg_") != std::string::npos) continue;
        out.push_back(std::move(e));
    }
    return out;
}

AdminOutcome<Done> TenantDbService::SchemaRole(const std::string& dsn, const std::string& nspname,
                                               const std::string& user_tag,
                                               const std::vector<std::string>& user_names) const {
    auto conn = OpenTenant(dsn);
    if (!conn.ok()) return conn.error;
    auto accounts = UserService().GetAllVarnokByCustomerTag(user_tag);
    if (!accounts) return AdminError{AdminFault::kTagAccounts, accounts.error().message};
    PgAdmin& db = *conn.value;
    for (const VarnokUser& account : *accounts) {
        auto r = Run(
            db,
            [&] {
                return PgStatement("REVOKE ALL PRIVILEGES ON SCHEMA ")
                    .Ident(nspname)
                    .Sql(" FROM ")
                    .Ident(user_tag + "_" + account.Name);
            },
            Echo::Stdout);
        if (!r) Print(stdout, r.error().message);
    }
    for (const std::string& role : user_names) {
        for (std::string_view right : {"USAGE", "CREATE"}) {
            auto r = Run(
                db,
                [&] {
                    return PgStatement("GRANT ").Sql(right).Sql(" ON SCHEMA ").Ident(nspname).Sql(" TO ").Ident(role);
                },
                Echo::None);
            if (!r) return AdminError{AdminFault::kSchemaCreate, r.error().message};
        }
    }
    return Done{};
}

AdminOutcome<Done> TenantDbService::SchemaCreate(const std::string& dsn, const std::string& schema) const {
    auto conn = OpenTenant(dsn);
    if (!conn.ok()) return conn.error;
    auto r = Run(
        *conn.value, [&] { return PgStatement("CREATE SCHEMA ").Ident(schema); }, Echo::None);
    if (!r) return AdminError{AdminFault::kSchemaCreate, r.error().message};
    return Done{};
}

AdminOutcome<Done> TenantDbService::SchemaDelete(const std::string& dsn, const std::string& nspname) const {
    auto conn = OpenTenant(dsn);
    if (!conn.ok()) return conn.error;
    auto r = Run(
        *conn.value, [&] { return PgStatement("DROP SCHEMA ").Ident(nspname); }, Echo::None);
    if (!r) return AdminError{AdminFault::kSchemaDrop, r.error().message};
    return Done{};
}

AdminOutcome<VarnokUser> TenantDbService::UserUpdate(std::uint64_t id, std::int64_t max_connects) const {
    UserService users;
    auto account = users.GetVarnokUser(id);
    if (!account) return AdminError{AdminFault::kRecord, account.error().message};
    VarnokUser user = std::move(*account);
    user.MaxConnects = max_connects;

    auto limit_role = user::RolePrivilegeService().GetRolePrivilegeByMaxConnects(max_connects);
    if (!limit_role) return AdminError{AdminFault::kRecord, limit_role.error().message};
    RoleAssignService assignments;
    auto assign = assignments.GetRoleAssignUid(user.ID);
    if (!assign) return AdminError{AdminFault::kRecord, assign.error().message};
    assign->RoleId = static_cast<std::int64_t>(limit_role->ID);
    if (auto r = assignments.UpdateRoleAssign(*assign); !r) return AdminError{AdminFault::kRecord, r.error().message};
    if (auto r = users.UpdateUser(user); !r) return AdminError{AdminFault::kRecord, r.error().message};

    auto conn = OpenProvisioning();
    if (!conn.ok()) return conn.error;
    auto r = Run(
        *conn.value, [&] { return PgStatement("GRANT ").Ident(limit_role->RoleName).Sql(" TO ").Ident(user.DbUser); },
        Echo::Stderr);
    if (!r) return AdminError{AdminFault::kClusterChange, r.error().message};
    return user;
}

AdminOutcome<VarnokUser> TenantDbService::UserDelete(std::uint64_t id) const {
    Print(stdout, std::to_string(id));
    UserService users;
    auto account = users.GetVarnokUser(id);
    if (!account) {
        Print(stdout, account.error().message);
        return AdminError{AdminFault::kRecord, account.error().message};
    }
    auto parent = users.GetVarnokUser(static_cast<std::uint64_t>(account->Pid));
    if (!parent) return AdminError{AdminFault::kRecord, parent.error().message};

    auto conn = OpenProvisioning();
    if (!conn.ok()) return conn.error;
    auto revoke = Run(
        *conn.value,
        [&] {
            return PgStatement("REVOKE ALL PRIVILEGES ON DATABASE ")
                .Ident(parent->DbUser)
                .Sql(" FROM ")
                .Ident(account->DbUser);
        },
        Echo::Stderr);
    if (!revoke) return AdminError{AdminFault::kClusterChange, revoke.error().message};
    auto drop = Run(
        *conn.value, [&] { return PgStatement("DROP ROLE ").Ident(account->DbUser); }, Echo::Stderr);
    if (!drop) {
        Print(stdout, drop.error().message);
        return AdminError{AdminFault::kClusterChange, drop.error().message};
    }
    if (auto r = users.DeleteVarnokUser(*account); !r) return AdminError{AdminFault::kRecordDelete, r.error().message};
    return std::move(*account);
}

std::optional<AdminError> TenantDbService::CheckPgSql() const {
    auto conn = PgAdmin::Provisioning();
    if (!conn) {
        Print(stdout, "Failed to open a DB connection: " + conn.error().message);
        return std::nullopt;
    }
    if (!GetPsqlRole()) {
        const std::string password = global::Config()->mgr_server.role_password;
        auto r = Run(
            *conn, [&] { return PgStatement(kProbeRole).Password(password).Sql(";"); }, Echo::Stdout);
        if (!r) return AdminError{AdminFault::kLimitRoleCreate, r.error().message};
    }
    std::string email, secret;
    auto rows = conn->Query(PgStatement(kProbeQuery), {"1"}, Echo::Stdout);
    if (!rows) {
        Print(stdout, "Failed to execute query: " + rows.error().message);
    } else if (rows->empty()) {
        Print(stdout, "Failed to execute query: no rows in result set");
    } else {
        email = rows->text(0, 1).value_or("");
        secret = rows->text(0, 2).value_or("");
    }
    // The stored password is a secret: only whether there is one shows.
    const std::string shown = secret.empty() ? "" : "********";
    std::printf("你好 邮箱：%s, 密码：%s,  欢迎回来!\n", email.c_str(), shown.c_str());
    std::fflush(stdout);
    return std::nullopt;
}

}  // namespace service::customer
