/*
 * Mounts the same six record routes for each of eight tenant record APIs on the private group. One
 * template does the work for all of them: it takes the URL segment and the route names from the
 * data each API object carries and binds the handlers through Handle, so the members differ here
 * in type and data and not in code.
 */
#include "router/customer/tenant_records.h"

#include <string>

#include "api/v1/customer/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::customer {

namespace {

using v1::customer::RecordFamilyApi;
using v1::customer::Route;

template <class R>
void Register(http::RouterGroup& private_group, RecordFamilyApi<R>& api) {
    const auto& member = api.member();
    const std::string segment = std::string("/") + member.group;
    // Both groups answer under the same segment; the writes go on the audited one, and find and
    // list on the plain one to stay out of the audit.
    http::RouterGroup audited = middleware::AuditedGroup(private_group, segment);
    http::RouterGroup plain = private_group.Group(segment);
    // The Route value indexes the member's route names, so those must follow the order of the
    // enumerators. A name "find" gives "/find" below the segment.
    auto path = [&](Route r) { return std::string("/") + member.routes[r]; };
    using Api = RecordFamilyApi<R>;
    audited.POST(path(v1::customer::kCreate), Handle(api, &Api::Create));
    audited.DELETE(path(v1::customer::kDelete), Handle(api, &Api::Delete));
    audited.DELETE(path(v1::customer::kDeleteByIds), Handle(api, &Api::DeleteByIds));
    audited.PUT(path(v1::customer::kUpdate), Handle(api, &Api::Update));
    plain.GET(path(v1::customer::kFind), Handle(api, &Api::Find));
    plain.GET(path(v1::customer::kList), Handle(api, &Api::List));
}

}  // namespace

// R is deduced from each argument, so a further record type needs one more line here and a segment
// not yet taken.
void TenantRecordsRouter::InitTenantRecordsRouter(http::RouterGroup& private_group, v1::customer::ApiGroup& apis) {
    Register(private_group, apis.varnok_user_api);
    Register(private_group, apis.role_assign_api);
    Register(private_group, apis.email_api);
    Register(private_group, apis.user_token_api);
    Register(private_group, apis.user_schema_api);
    Register(private_group, apis.user_consumption_api);
    Register(private_group, apis.play_log_api);
    Register(private_group, apis.role_privilege_api);
}

}  // namespace router::customer
