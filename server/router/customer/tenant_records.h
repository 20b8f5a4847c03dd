#pragma once
// The console's administration routes of the eight tenant records: one family, its members given as data.
namespace http { class RouterGroup; }

namespace router::customer {

struct TenantRecordsRouter {
    // Each member's six routes under its own segment: create, delete and update on an audited sub-group.
    void InitTenantRecordsRouter(http::RouterGroup& private_group);
};

}  // namespace router::customer
