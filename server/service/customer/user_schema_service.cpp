/*
 * Finds and stores schema records in the tools database, keyed by oid and uid together;
 * CreateUserSchema does not look for an existing pair, so callers query GetUserSchemaOid first.
 */
#include "service/customer/user_schema_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"
#include "service/found.h"

namespace service::customer {

using model::customer::UserSchema;

utils::Result<UserSchema> UserSchemaService::GetUserSchemaOid(std::int64_t oid, std::int64_t uid) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<UserSchema>().Where("oid = ? and uid=?", oid, uid).TryFirst()); });
}

utils::Result<void> UserSchemaService::CreateUserSchema(UserSchema& schema) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<UserSchema>().Create(schema); });
}

}  // namespace service::customer
