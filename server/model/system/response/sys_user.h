/*
 * Wraps the user record for the client, alone or with a fresh token. The record is nested whole,
 * so what a client sees of a user is decided by SysUser::Describe, which gives the password the
 * key "-".
 */
#pragma once
// Answers of the login and the console user endpoints.
#include <cstdint>
#include <string>

#include "model/system/sys_user.h"

namespace model::system::response {

struct SysUserResponse {
    SysUser User;

    static void Describe(record::Schema<SysUserResponse>& s) {
        s.Name("SysUserResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("User", &SysUserResponse::User).Json("user");
    }
};

struct LoginResponse {
    SysUser User;
    std::string Token;
    std::int64_t ExpiresAt = 0;  // milliseconds since the Unix epoch

    static void Describe(record::Schema<LoginResponse>& s) {
        s.Name("LoginResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("User", &LoginResponse::User).Json("user");
        // Token and ExpiresAt sit beside "user" and not inside it, as they belong to the login and
        // not to the stored record.
        s.Field("Token", &LoginResponse::Token).Json("token");
        s.Field("ExpiresAt", &LoginResponse::ExpiresAt).Json("expiresAt");
    }
};

}  // namespace model::system::response
