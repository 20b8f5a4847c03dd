#pragma once
// A console user. Passwords are kept only as bcrypt hashes; Enable is 1 for an active user and 2 for a frozen one.
// AuthorityId is the role the user currently acts as, Authorities every role the user holds.
#include <cstdint>
#include <string>
#include <vector>

#include "global/do_model.h"
#include "model/system/sys_authority.h"

namespace model::system {

struct SysUser : global::DoModel {
    std::string UUID;  // random version 4, canonical text
    std::string Username;
    std::string Password;  // bcrypt hash; never serialised
    std::string NickName;
    std::string SideMode;
    std::string HeaderImg;
    std::string BaseColor;
    std::string ActiveColor;
    std::uint64_t AuthorityId = 0;
    SysAuthority Authority;
    std::vector<SysAuthority> Authorities;
    std::string Phone;
    std::string Email;
    std::int64_t Enable = 0;

    static void Describe(record::Schema<SysUser>& s);
};

// One role held by one user (the join rows of SysUser.Authorities); rows are deleted physically.
struct SysUserAuthority {
    std::uint64_t SysUserId = 0;
    std::uint64_t SysAuthorityAuthorityId = 0;

    static void Describe(record::Schema<SysUserAuthority>& s);
};

}  // namespace model::system
