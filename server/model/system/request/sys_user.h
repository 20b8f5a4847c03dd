/*
 * Carries the JSON bodies of the login and user-administration calls as plain value structs. Each
 * struct's static Describe hands the schema a member pointer with its JSON key, so a body is
 * mapped to members by that list alone. Columns are switched off throughout, because these shapes
 * are bodies and not table rows. None of them checks its contents: ranges, required values and the
 * existence of the role ids are left to the code that receives them.
 */
#pragma once
// Requests of the login and the console user endpoints.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/record/schema.h"

namespace model::system::request {

// The captcha answer travels together with the id of the captcha it belongs to, since the text
// alone does not say which picture was shown.
struct Login {
    std::string Username;
    std::string Password;
    std::string Captcha;
    std::string CaptchaId;

    static void Describe(record::Schema<Login>& s) {
        s.Name("Login");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("Username", &Login::Username).Json("username");
        s.Field("Password", &Login::Password).Json("password");
        s.Field("Captcha", &Login::Captcha).Json("captcha");
        s.Field("CaptchaId", &Login::CaptchaId).Json("captchaId");
    }
};

struct Register {
    std::string Username;
    std::string Password;
    std::string NickName;
    std::string HeaderImg;
    // One role id and, in AuthorityIds, a list of them. Nothing here ties the two together, so the
    // list may be empty or lack this id.
    std::uint64_t AuthorityId = 0;
    // Starts at 0, which is neither of the states the user record knows (1 normal, 2 frozen).
    std::int64_t Enable = 0;
    std::vector<std::uint64_t> AuthorityIds;
    std::string Phone;
    std::string Email;

    static void Describe(record::Schema<Register>& s) {
        s.Name("Register");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        // This key and the next are "userName" and "passWord", while Login spells the same members
        // "username" and "password". The spelling is part of the contract with the client, so the
        // two structs cannot share one key list.
        s.Field("Username", &Register::Username).Json("userName");
        s.Field("Password", &Register::Password).Json("passWord");
        s.Field("NickName", &Register::NickName).Json("nickName");
        s.Field("HeaderImg", &Register::HeaderImg).Json("headerImg");
        s.Field("AuthorityId", &Register::AuthorityId).Json("authorityId");
        s.Field("Enable", &Register::Enable).Json("enable");
        s.Field("AuthorityIds", &Register::AuthorityIds).Json("authorityIds");
        s.Field("Phone", &Register::Phone).Json("phone");
        s.Field("Email", &Register::Email).Json("email");
    }
};

// The body names no user, so the account whose password changes has to be determined outside it.
struct ChangePasswordReq {
    std::string Password;
    std::string NewPassword;

    static void Describe(record::Schema<ChangePasswordReq>& s) {
        s.Name("ChangePasswordReq");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("Password", &ChangePasswordReq::Password).Json("password");
        s.Field("NewPassword", &ChangePasswordReq::NewPassword).Json("newPassword");
    }
};

// Holds a single role id and no user id; setting a whole list of roles for a given user is what
// SetUserAuthorities is for.
struct SetUserAuth {
    std::uint64_t AuthorityId = 0;

    static void Describe(record::Schema<SetUserAuth>& s) {
        s.Name("SetUserAuth");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("AuthorityId", &SetUserAuth::AuthorityId).Json("authorityId");
    }
};

struct SetUserAuthorities {
    std::uint64_t ID = 0;
    std::vector<std::uint64_t> AuthorityIds;

    static void Describe(record::Schema<SetUserAuthorities>& s) {
        s.Name("SetUserAuthorities");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        // The key is written out in capitals, unlike its camel-case neighbours; ChangeUserInfo
        // uses the same spelling.
        s.Field("ID", &SetUserAuthorities::ID).Json("ID");
        s.Field("AuthorityIds", &SetUserAuthorities::AuthorityIds).Json("authorityIds");
    }
};

// Profile edit of the user given by ID. It has no member for the login name or the password, so
// neither can be altered through this body.
struct ChangeUserInfo {
    std::uint64_t ID = 0;
    std::string NickName;
    std::string Phone;
    // A plain vector, not an optional: once decoded, an omitted list cannot be told from one sent
    // empty.
    std::vector<std::uint64_t> AuthorityIds;
    std::string Email;
    std::string HeaderImg;
    std::string SideMode;
    std::int64_t Enable = 0;

    static void Describe(record::Schema<ChangeUserInfo>& s) {
        s.Name("ChangeUserInfo");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("ID", &ChangeUserInfo::ID).Json("ID");
        s.Field("NickName", &ChangeUserInfo::NickName).Json("nickName");
        s.Field("Phone", &ChangeUserInfo::Phone).Json("phone");
        s.Field("AuthorityIds", &ChangeUserInfo::AuthorityIds).Json("authorityIds");
        s.Field("Email", &ChangeUserInfo::Email).Json("email");
        s.Field("HeaderImg", &ChangeUserInfo::HeaderImg).Json("headerImg");
        s.Field("SideMode", &ChangeUserInfo::SideMode).Json("sideMode");
        s.Field("Enable", &ChangeUserInfo::Enable).Json("enable");
    }
};

}  // namespace model::system::request
