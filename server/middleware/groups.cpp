#include "middleware/groups.h"

#include "middleware/casbin_rbac.h"
#include "middleware/jwt_auth.h"
#include "middleware/operation_record.h"
#include "middleware/primary_database.h"

namespace middleware {

http::RouterGroup PrivateGroup(http::RouterGroup& parent, std::string_view relative_path) {
    // The database check comes first: the token check reads the user's state from the primary database.
    http::RouterGroup group = parent.Group(relative_path, PrimaryDatabaseCheck(), JWTAuth(), CasbinHandler());
    group.Label(kPrivateLabel);
    return group;
}

http::RouterGroup AuditedGroup(http::RouterGroup& private_group, std::string_view relative_path) {
    http::RouterGroup group = private_group.Group(relative_path, OperationRecord());
    group.Label(kAuditedLabel);
    return group;
}

}  // namespace middleware
