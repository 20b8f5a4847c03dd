#pragma once
// One schema of a tenant database as the schema list answers it.
#include <cstdint>
#include <string>

#include "platform/record/schema.h"

namespace model::customer::response {

struct UserSchame {
    std::string Nspname;
    std::string Nspowner;   // the owner's role object id in decimal
    std::string Nspacl;     // the access list in PostgreSQL's text form; empty when the catalog holds none
    std::int64_t Role = 0;  // the recorded schema's role; 0 when first seen
    std::int64_t Oid = 0;

    static void Describe(record::Schema<UserSchame>& s) {
        s.Name("UserSchame");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("Nspname", &UserSchame::Nspname).Column("-");
        s.Field("Nspowner", &UserSchame::Nspowner).Column("-");
        s.Field("Nspacl", &UserSchame::Nspacl).Column("-");
        s.Field("Role", &UserSchame::Role).Column("-");
        s.Field("Oid", &UserSchame::Oid).Column("-");
    }
};

}  // namespace model::customer::response
