#pragma once
// A schema seen in a tenant database; (oid, uid) identifies it.
#include <cstdint>
#include <string>

#include "global/do_model.h"

namespace model::customer {

struct UserSchema : global::DoModel {
    std::string SchemaName;
    std::int64_t Uid = 0;   // the VarnokUser id
    std::int64_t Role = 0;  // whether rights on the schema are in force; 0 when first recorded
    std::int64_t Oid = 0;   // the schema's object id in the tenant database

    static void Describe(record::Schema<UserSchema>& s) {
        s.Table("varnok_user_schema");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("SchemaName", &UserSchema::SchemaName).Size(128);
        // uid and oid get 64-bit columns: account ids and PostgreSQL object ids (unsigned 32-bit) outgrow a small
        // integer, and a schema whose row cannot be written would never be recorded.
        s.Field("Uid", &UserSchema::Uid).Comment("用户ID");
        s.Field("Role", &UserSchema::Role).Size(10).Comment("权限是否生效");
        s.Field("Oid", &UserSchema::Oid).Comment("pg_id");
    }
};

}  // namespace model::customer
