#include "middleware/groups.h"

#include <memory>
#include <utility>

#include "middleware/casbin_rbac.h"
#include "middleware/jwt_auth.h"
#include "middleware/operation_record.h"
#include "middleware/primary_database.h"

namespace middleware {

namespace {

// The context entry through which a private group hands its audit step to the groups made from it: the module
// routers and plug-ins make those from the private group alone.
constexpr const char* kAuditStepKey = "middleware.audit";

using AuditStep = std::shared_ptr<const http::Handler>;

}  // namespace

http::Handler OperationRecord() {
    return [](http::Context& c) {
        if (const AuditStep* audit = c.Get<AuditStep>(kAuditStepKey)) (**audit)(c);
    };
}

http::Handler AuditsInto(const runtime::Facilities& env, service::system::OperationRecordService& audit) {
    AuditStep step = std::make_shared<const http::Handler>(OperationRecord(env, audit));
    return http::NonBlocking([step](http::Context& c) { c.Set(kAuditStepKey, step); });
}

http::RouterGroup PrivateGroup(http::RouterGroup& parent, const AccessChecks& checks, std::string_view relative_path) {
    // The database check comes first: the token check reads the user's state from the primary database. It also
    // leaves the audit step for the audited sub-groups (one step, so route listings count the steps they did).
    http::Handler audits = AuditsInto(checks.env, checks.audit);
    http::Handler database_check = PrimaryDatabaseCheck(checks.env);
    http::Handler first = http::NonBlocking([audits, database_check](http::Context& c) {
        audits(c);
        database_check(c);
    });
    http::RouterGroup group = parent.Group(relative_path, std::move(first), JWTAuth(checks.user_states, checks.tokens),
                                           CasbinHandler(checks.env, checks.policy));
    group.Label(kPrivateLabel);
    return group;
}

http::RouterGroup AuditedGroup(http::RouterGroup& private_group, std::string_view relative_path) {
    http::RouterGroup group = private_group.Group(relative_path, OperationRecord());
    group.Label(kAuditedLabel);
    return group;
}

}  // namespace middleware
