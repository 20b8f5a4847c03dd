#pragma once
// Schemas recorded from tenant databases.
#include <cstdint>

#include "model/customer/user_schema.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::customer {

class UserSchemaService {
public:
    explicit UserSchemaService(const runtime::Facilities& env) : env_(env) {}

    // "oid = ? and uid=?", first.
    utils::Result<model::customer::UserSchema> GetUserSchemaOid(std::int64_t oid, std::int64_t uid);
    utils::Result<void> CreateUserSchema(model::customer::UserSchema& schema);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::customer
