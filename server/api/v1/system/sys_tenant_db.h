#pragma once
// TenantDbApi: the tenant database administration (/base/user-schema-*, /base/user-update, /base/user-delete,
// /base/check-pgsql), reached only through the service-key guard. Its answers keep the cluster's codes: 200 on
// success, 501 with a refusal's fixed words.
#include "api/v1/answers.h"
#include "service/customer/tenant_db_service.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}

namespace v1::system {

class TenantDbApi {
public:
    TenantDbApi(const runtime::Facilities& env, service::customer::TenantDbService& tenant_db) : env_(env), answers_(env), tenant_db_(tenant_db) {}

    void CheckPgSql(http::Context& c);
    void SchemaList(http::Context& c);
    void SchemaRole(http::Context& c);
    void SchemaCreate(http::Context& c);
    void SchemaDelete(http::Context& c);
    void UserUpdate(http::Context& c);
    void UserDelete(http::Context& c);

private:
    void Fail(http::Context& c, const utils::Error& e) const;
    void Created(http::Context& c, const utils::Result<void>& out) const;
    void Account(http::Context& c, const utils::Result<model::customer::VarnokUser>& out) const;

    const runtime::Facilities& env_;
    Answers answers_;
    service::customer::TenantDbService& tenant_db_;
};

}  // namespace v1::system
