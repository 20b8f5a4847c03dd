/*
 * Manages console accounts: registration, login, passwords, profile data and roles. A user has one
 * active role in the authority_id column and a set of held roles in SysUserAuthority rows; role
 * changes and the listing work with both. Passwords are stored as bcrypt hashes and compared
 * through BcryptCheck. Registration, role changes, profile updates and deletion report the user's
 * id to user_states_ after writing, so that the token check works from the new state.
 */
#include "service/system/sys_user.h"


#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/default_router.h"
#include "service/system/user_state.h"
#include "utils/bcrypt.h"
#include "utils/random.h"

namespace service::system {

namespace {

using model::system::SysUser;
using model::system::SysUserAuthority;

// Turns a bcrypt error into a Failure with the same message, so callers can return it unchanged
// and store nothing.
utils::Result<std::string> Hash(const std::string& password) {
    auto hash = utils::BcryptHash(password);
    if (!hash) return utils::Failure(hash.error().message);
    return hash;
}

}  // namespace

utils::Result<SysUser> UserService::Register(SysUser user) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<SysUser> {
        // Only a row found means the name is taken; a failed look-up is the failure it is (thrown on).
        if (db->Model<SysUser>().Where("username = ?", user.Username).TryFirst())
            return utils::Refusal(utils::ErrorKind::kConflict, "用户名已注册");
        auto hash = Hash(user.Password);
        if (!hash) return hash.error();
        // `user` is this method's own copy, so from here on the plain password is gone from it;
        // the row written and the user returned both carry the hash.
        user.Password = std::move(*hash);
        // The UUID is generated here regardless of what the request carried, since GetUserInfo
        // looks users up by it.
        user.UUID = utils::NewUuid();
        if (user.HeaderImg.empty()) user.HeaderImg = env_.Config()->system.default_avatar;
        db->Model<SysUser>().Create(user);
        // Must follow Create, which is what gives a new user its ID.
        user_states_.Changed(user.ID);
        return user;
    });
}

utils::Result<SysUser> UserService::Login(const std::string& username, const std::string& password) {
    auto db = env_.PrimaryDB();
    if (!db) return utils::Failure("db not init");
    return Capture([&]() -> utils::Result<SysUser> {
        // An unknown name and a wrong password cost the same (one lookup, one bcrypt comparison), so the time of
        // the answer does not tell which names exist; the roles are read only once the password matched.
        std::optional<SysUser> found = db->Model<SysUser>().Where("username = ?", username).TryFirst();
        if (!found) {
            utils::BcryptCheckDummy(password);
            return utils::NotFound(kRecordNotFound);
        }
        if (!utils::BcryptCheck(password, found->Password))
            return utils::Refusal(utils::ErrorKind::kRefused, "密码错误");
        // The row is read a second time by id, now with its roles, because the first look-up
        // deliberately left them out.
        SysUser user =
            db->Model<SysUser>().Where("id = ?", found->ID).Preload("Authorities").Preload("Authority").First();
        UserAuthorityDefaultRouter(env_, user);
        return user;
    });
}

utils::Result<SysUser> UserService::ChangePassword(std::uint64_t id, const std::string& password,
                                                   const std::string& new_password) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<SysUser> {
        std::optional<SysUser> found = db->Model<SysUser>().Where("id = ?", id).TryFirst();
        if (!found) return utils::NotFound(kRecordNotFound);
        SysUser user = std::move(*found);
        // The old password is checked against the stored hash before the new one is hashed, so a
        // wrong one costs no further work and changes nothing.
        if (!utils::BcryptCheck(password, user.Password)) return utils::Failure("原密码错误");
        auto hash = Hash(new_password);
        if (!hash) return hash.error();
        user.Password = std::move(*hash);
        // Saves the row just read with only Password replaced, so the other columns go back with
        // the values they had at the read.
        db->Model<SysUser>().Save(user);
        return user;
    });
}

utils::Result<service::Page<model::system::SysUser>> UserService::GetUserInfoList(const common::request::PageInfo& page,
                                                     const AuthorityReach& reach) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<service::Page<model::system::SysUser>> {
        service::Page<model::system::SysUser> out;
        // A root caller sees all users, so the database can count and page directly; for other
        // callers the reach has to be worked out first.
        if (reach.IsRoot()) {
            out.total = db->Model<SysUser>().Count();
            out.list = db->Model<SysUser>()
                           .Page(page.page, page.page_size)
                           .Preload("Authorities")
                           .Preload("Authority")
                           .Find();
            return out;
        }
        // Whether a user is within reach depends on all its roles: the ids are chosen here (console users are
        // few), then one page of them is read whole.
        std::unordered_map<std::uint64_t, bool> within;
        std::vector<std::uint64_t> order;
        for (const SysUser& u : db->Model<SysUser>().Select({"id", "authority_id"}).Order("id").Find()) {
            // The active role gives the starting verdict, and the held roles below can only turn
            // it to false. A user whose active role 100 is within reach but who also holds role
            // 200 outside it is left out.
            within[u.ID] = reach.Within(u.AuthorityId);
            order.push_back(u.ID);
        }
        for (const SysUserAuthority& held : db->Model<SysUserAuthority>().Find()) {
            auto it = within.find(held.SysUserId);
            // Role rows whose user is not among those read are skipped; looking them up with find
            // avoids adding such ids to the map.
            if (it != within.end() && !reach.Within(held.SysAuthorityAuthorityId)) it->second = false;
        }
        std::vector<std::uint64_t> ids;
        // Walks `order` rather than the map, because an unordered_map has no fixed order and the
        // pages must follow ascending ids.
        for (std::uint64_t id : order)
            if (within[id]) ids.push_back(id);
        out.total = static_cast<std::int64_t>(ids.size());
        // Pages count from 1: page 3 with size 10 starts at offset 20.
        const std::int64_t offset = page.page_size * (page.page - 1);
        // Page 0 gives a negative offset and a page past the end an offset of at least the total;
        // both return an empty list with the right total. This also covers a total of 0, so the
        // query below always gets at least one id.
        if (page.page_size <= 0 || offset < 0 || offset >= out.total) return out;
        const auto first = ids.begin() + offset;
        // The last page may be short: with 23 users and offset 20, min(10, 3) takes 3 ids, which
        // keeps `last` from passing the end of the vector.
        const auto last = first + std::min<std::int64_t>(page.page_size, out.total - offset);
        out.list = db->Model<SysUser>()
                       .Where("id IN ?", std::vector<std::uint64_t>(first, last))
                       .Order("id")
                       .Preload("Authorities")
                       .Preload("Authority")
                       .Find();
        return out;
    });
}

utils::Result<void> UserService::SetUserAuthority(std::uint64_t id, std::uint64_t authority_id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // The active role may only be switched to one the user already holds, so the link row is
        // looked up before authority_id is written.
        const auto held = db->Model<SysUserAuthority>()
                              .Where("sys_user_id = ? AND sys_authority_authority_id = ?", id, authority_id)
                              .TryFirst();
        if (!held) return utils::Refusal(utils::ErrorKind::kRefused, "该用户无此角色");
        db->Model<SysUser>().Where("id = ?", id).Update("authority_id", authority_id);
        user_states_.Changed(id);
        return {};
    });
}

utils::Result<void> UserService::SetUserAuthorities(std::uint64_t id, const std::vector<std::uint64_t>& authority_ids) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        db->Transaction([&](sql::Tx& tx) {
            // The old links go first and the new ones are inserted in the same transaction, so a
            // failure restores the former set.
            tx.Model<SysUserAuthority>().Where("sys_user_id = ?", id).Delete();
            std::vector<SysUserAuthority> rows;
            rows.reserve(authority_ids.size());
            for (std::uint64_t a : authority_ids) rows.push_back({id, a});
            tx.Model<SysUserAuthority>().Create(rows);  // an empty list throws: nothing is committed
            // The first role in the list becomes the active one: {3, 5} sets authority_id to 3.
            // front() is valid here because an empty list has already thrown at Create.
            tx.Model<SysUser>().Where("id = ?", id).Update("authority_id", authority_ids.front());
        });
        // Reached only after the transaction has returned normally; an exception inside it skips
        // the announcement, as nothing has changed.
        user_states_.Changed(id);
    });
}

utils::Result<void> UserService::DeleteUser(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        // The token check learns of the deletion even when removing the role rows fails.
        struct Announce {
            UserStateStore& states;
            std::uint64_t id;
            ~Announce() { states.Changed(id); }
        } announce{user_states_, id};
        // The two deletes are separate statements: if the second fails, the first still stands.
        db->Model<SysUser>().Where("id = ?", id).Delete();
        db->Model<SysUserAuthority>().Where("sys_user_id = ?", id).Delete();
    });
}

utils::Result<void> UserService::SetUserInfo(const SysUser& user) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        if (!db->Model<SysUser>().Where("id = ?", user.ID).TryFirst())
            return utils::NotFound("record not found");
        // Only filled fields become assignments: empty text or an Enable of 0 means "leave the
        // column as it is". A request with just Phone set updates the phone column alone.
        sql::Assignments set;
        if (!user.NickName.empty()) set.emplace_back("nick_name", user.NickName);
        if (!user.HeaderImg.empty()) set.emplace_back("header_img", user.HeaderImg);
        if (!user.Phone.empty()) set.emplace_back("phone", user.Phone);
        if (!user.Email.empty()) set.emplace_back("email", user.Email);
        if (!user.SideMode.empty()) set.emplace_back("side_mode", user.SideMode);
        if (user.Enable != 0) set.emplace_back("enable", user.Enable);
        db->Model<SysUser>().Where("id = ?", user.ID).Updates(set);
        user_states_.Changed(user.ID);
        return {};
    });
}

utils::Result<SysUser> UserService::GetUserInfo(const std::string& uuid) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<SysUser> {
        std::optional<SysUser> found =
            db->Model<SysUser>().Where("uuid = ?", uuid).Preload("Authorities").Preload("Authority").TryFirst();
        // An unknown uuid is answered with NotFound before the roles of `found` are used.
        if (!found) return utils::NotFound(kRecordNotFound);
        UserAuthorityDefaultRouter(env_, *found);
        return std::move(*found);
    });
}

utils::Result<void> UserService::ResetPassword(std::uint64_t id) {
    const std::string reset = env_.Config()->system.reset_password;
    // Checked before anything else, so without a configured value no account is given the hash of
    // an empty password.
    if (reset.empty())
        return utils::Refusal(utils::ErrorKind::kRefused, {},
                              "no reset password is configured (system.reset-password)");
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // An unknown id is reported here, before the cost of a bcrypt hash; the update itself then
        // writes the password column only.
        if (!db->Model<SysUser>().Where("id = ?", id).TryFirst())
            return utils::NotFound("record not found");
        auto hash = Hash(reset);
        if (!hash) return hash.error();
        db->Model<SysUser>().Where("id = ?", id).Update("password", *hash);
        return {};
    });
}

}  // namespace service::system
