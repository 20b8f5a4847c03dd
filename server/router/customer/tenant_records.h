#pragma once
// The console's administration routes of the eight tenant records: one family, its members given as data.
namespace http {
class RouterGroup;
}
namespace v1::customer {
struct ApiGroup;
}

namespace router::customer {

struct TenantRecordsRouter {
    // Each member's six routes under its own segment: create, delete and update on an audited sub-group.
    void InitTenantRecordsRouter(http::RouterGroup& private_group, v1::customer::ApiGroup& apis);
};

}  // namespace router::customer
