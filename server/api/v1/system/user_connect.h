#pragma once
// Request body of the tenant database administration endpoints. Each endpoint reads only the keys it needs.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/record/schema.h"

namespace v1::system {

struct UserConnect {
    std::int64_t Uid = 0;               // the tenant account the schemas belong to
    std::string Dsn;                    // connection string of the tenant database
    std::string Schema;                 // schema to create
    std::string Nspname;                // existing schema
    std::vector<std::string> UserName;  // login roles to grant rights to
    std::string UserTag;                // tenant whose accounts lose their rights first

    static void Describe(record::Schema<UserConnect>& s) {
        s.Name("UserConnect");
        s.JsonKeys(record::KeyStyle::Snake).Columns(record::KeyStyle::None);
        s.Field("Uid", &UserConnect::Uid).Column("-");
        s.Field("Dsn", &UserConnect::Dsn).Column("-");
        s.Field("Schema", &UserConnect::Schema).Column("-");
        s.Field("Nspname", &UserConnect::Nspname).Column("-");
        s.Field("UserName", &UserConnect::UserName).Column("-");
        s.Field("UserTag", &UserConnect::UserTag).Column("-");
    }
};

}  // namespace v1::system
