#pragma once
// A revoked console token. Rows are only ever inserted.
#include <string>

#include "global/do_model.h"

namespace model::system {

struct JwtBlacklist : global::DoModel {
    std::string Jwt;

    static void Describe(record::Schema<JwtBlacklist>& s) {
        s.Name("JwtBlacklist");
        s.JsonKeys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Jwt", &JwtBlacklist::Jwt).Type("text").Comment("jwt");
    }
};

}  // namespace model::system
