#pragma once
// CasbinService: the roles' access rules (subject = role id as decimal text, object = path pattern, action =
// upper-case method), kept in table casbin_rule of the primary database and decided by the process-wide policy
// engine. Every change is written through to the table at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/request/sys_casbin.h"
#include "utils/result.h"

namespace policy {
class Enforcer;
}

namespace runtime {
class Facilities;
}

namespace service::system {

class CasbinService {
public:
    explicit CasbinService(const runtime::Facilities& env)
        : env_(env) {}

    // The table that holds the rules, in the primary database.
    static constexpr const char* kRuleTable = "casbin_rule";
    // The engine's model, as stored text (its lines indented by two tabs, sections separated by an indented empty
    // line).
    static std::string_view ModelText();

    // The process-wide engine, created on first use over the primary database (table and unique index created
    // when missing, every rule loaded). Null while no primary database is open or when the engine could not be
    // built; callers then refuse. Safe to call concurrently.
    policy::Enforcer* Casbin();

    // Whether role `authority_id` may call (`path`, `method`); false without an engine. Called on every private
    // request, concurrently.
    bool Enforce(std::string_view subject, std::string_view path, std::string_view method);
    // Whether the rules are in memory (the first Enforce or change loads them from the database).
    bool Loaded();

    // Replaces every rule of the role by `infos` in one change (the table in one transaction, then the engine's
    // rules); refusal "存在相同api,添加失败,请联系管理员" when the list is refused (a pair repeats, the list is empty,
    // a field is too long) or the table cannot take it: the role then keeps its old rules. Not limited by any
    // caller's rights: callers acting for a console user check those first (GrantCasbin).
    utils::Result<void> UpdateCasbin(std::uint64_t authority_id,
                                     const std::vector<model::system::request::CasbinInfo>& infos);
    // UpdateCasbin for role `caller` (the signed-in user's): refused with "无权操作该角色" unless the caller
    // administers the role (it is below the caller; any role for a root caller), and with "无权授予超出自身的权限"
    // when a lower caller lists a (path, method) it does not hold itself. Nothing changes on a refusal.
    utils::Result<void> GrantCasbin(std::uint64_t caller, std::uint64_t authority_id,
                                    const std::vector<model::system::request::CasbinInfo>& infos);
    // Renames an API in the table's rules (v1/v2 rewritten), then drops the decision cache. The loaded rules are
    // not reloaded.
    utils::Result<void> UpdateCasbinApi(const std::string& old_path, const std::string& new_path,
                                        const std::string& old_method, const std::string& new_method);
    // The role's loaded rules, in the engine's order.
    std::vector<model::system::request::CasbinInfo> GetPolicyPathByAuthorityId(std::uint64_t authority_id);
    // Removes the rules whose fields from `field_index` on equal `values`; true when at least one was removed.
    // Does not drop the decision cache.
    bool ClearCasbin(int field_index, const std::vector<std::string>& values);
    // Drops the decision cache.
    utils::Result<void> ClearCache();
    // Reloads the rules from the table, which was filled behind the engine's back (first-run set-up). Without an
    // engine there is nothing to do: it loads the table when it is created.
    utils::Result<void> ReloadRules();

private:
    const runtime::Facilities& env_;
};

}  // namespace service::system
