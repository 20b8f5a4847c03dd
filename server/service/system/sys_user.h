#pragma once
// UserService: the console users (table sys_users of the primary database) and the roles each holds
// (sys_user_authority). Passwords are stored as bcrypt hashes only; hashing and checking run on the calling
// (handler) thread.
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request/common.h"
#include "model/system/sys_user.h"
#include "service/system/authority_reach.h"
#include "service/page.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

class UserStateStore;

class UserService {
public:
    UserService(const runtime::Facilities& env, UserStateStore& user_states)
        : env_(env), user_states_(user_states) {}

    // Refused with "用户名已注册" when a live user has the name; a failed look-up is a failure. Stores the
    // user with a bcrypt hash of user.Password, a new random UUID and one sys_user_authority row per entry of
    // user.Authorities; an empty header image becomes the configured default avatar.
    utils::Result<model::system::SysUser> Register(model::system::SysUser user);
    // The live user of this name with Authorities and Authority loaded and the default-router rule applied. No
    // such user: a not-found error (after one bcrypt comparison against a fixed hash, so the time taken does not
    // tell); a wrong password: the refusal "密码错误". Without a primary database: "db not init". Any other error is
    // a failure underneath, not a wrong password.
    utils::Result<model::system::SysUser> Login(const std::string& username, const std::string& password);
    // Checks `password` against the stored hash ("原密码错误") and stores a hash of `new_password`.
    utils::Result<model::system::SysUser> ChangePassword(std::uint64_t id, const std::string& password,
                                                         const std::string& new_password);
    // One page of the live users within `reach` (all of them for a root role) with their roles, and their number.
    utils::Result<service::Page<model::system::SysUser>> GetUserInfoList(const common::request::PageInfo& page, const AuthorityReach& reach);
    // Makes `authority_id` the user's current role; "该用户无此角色" unless the user holds it.
    utils::Result<void> SetUserAuthority(std::uint64_t id, std::uint64_t authority_id);
    // In one transaction: the user's roles become exactly `authority_ids` and the current role the first of them.
    // An empty list fails ("empty slice found") and changes nothing.
    utils::Result<void> SetUserAuthorities(std::uint64_t id, const std::vector<std::uint64_t>& authority_ids);
    // Soft-deletes the user, then removes its role rows.
    utils::Result<void> DeleteUser(std::uint64_t id);
    // Writes the non-empty ones of nickName, headerImg, phone, email, sideMode and enable to the user of user.ID;
    // not found when there is no such live user.
    utils::Result<void> SetUserInfo(const model::system::SysUser& user);
    // The live user of this UUID with its roles and the default-router rule applied.
    utils::Result<model::system::SysUser> GetUserInfo(const std::string& uuid);
    // Sets the password of user `id` to a hash of the configured reset password; refused while that setting is
    // empty. Not found when there is no such live user.
    utils::Result<void> ResetPassword(std::uint64_t id);

private:
    const runtime::Facilities& env_;
    UserStateStore& user_states_;
};

}  // namespace service::system
