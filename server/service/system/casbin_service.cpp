#include "service/system/casbin_service.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/log/logger.h"
#include "platform/policy/enforcer.h"
#include "platform/policy/model.h"
#include "platform/policy/sql_adapter.h"
#include "platform/sql/database.h"
#include "service/system/authority_grant.h"

namespace service::system {

namespace {

using model::system::request::CasbinInfo;

// A request (sub, obj, act) is allowed when some rule has the same subject, a path pattern that matches the
// object by keyMatch2 and the same action. The role definition is declared, but no grouping rules exist.
constexpr std::string_view kModelText =
    "\n"
    "\t\t[request_definition]\n"
    "\t\tr = sub, obj, act\n"
    "\t\t\n"
    "\t\t[policy_definition]\n"
    "\t\tp = sub, obj, act\n"
    "\t\t\n"
    "\t\t[role_definition]\n"
    "\t\tg = _, _\n"
    "\t\t\n"
    "\t\t[policy_effect]\n"
    "\t\te = some(where (p.eft == allow))\n"
    "\t\t\n"
    "\t\t[matchers]\n"
    "\t\tm = r.sub == p.sub && keyMatch2(r.obj,p.obj) && r.act == p.act\n"
    "\t\t";

constexpr const char* kBatchRefused = "存在相同api,添加失败,请联系管理员";

std::mutex g_create_mu;
// Created once and kept for the life of the process: callers hold the raw pointer without a reference count.
std::atomic<policy::Enforcer*> g_engine{nullptr};

utils::Error NoEngine() {
    return utils::Refusal(utils::ErrorKind::kUnavailable, {},
                          "the policy engine is not available (no primary database)");
}

}  // namespace

std::string_view CasbinService::ModelText() { return kModelText; }

policy::Enforcer* CasbinService::Casbin() {
    if (auto* engine = g_engine.load(std::memory_order_acquire)) return engine;
    std::lock_guard lock(g_create_mu);
    if (auto* engine = g_engine.load(std::memory_order_acquire)) return engine;
    auto db = env_.PrimaryDB();
    if (!db) return nullptr;  // tried again once a primary database is open
    if (std::string why = policy::CheckModel(kModelText); !why.empty()) {
        env_.Log().Error("字符串加载模型失败!", {{"error", why}});
        return nullptr;
    }
    try {
        auto adapter = std::make_shared<policy::SqlAdapter>(db, kRuleTable);
        policy::EnforcerOptions options;
        // The facilities outlive the engine (they are the process's own); the logger is read at each call.
        options.log = [env = &env_](std::string_view pattern, std::string_view reason) {
            env->Log().Error("access rule pattern never matches", {{"pattern", pattern}, {"error", reason}});
        };
        auto engine = std::make_unique<policy::Enforcer>(std::move(adapter), std::move(options));
        g_engine.store(engine.release(), std::memory_order_release);
    } catch (const std::exception& e) {
        // Tried again on the next call: a database that was briefly unreachable does not leave the process
        // without rules for good.
        env_.Log().Error("policy engine: loading the rules failed", {{"error", e.what()}});
        return nullptr;
    }
    return g_engine.load(std::memory_order_acquire);
}

bool CasbinService::Loaded() { return g_engine.load(std::memory_order_acquire) != nullptr; }

bool CasbinService::Enforce(std::string_view subject, std::string_view path, std::string_view method) {
    policy::Enforcer* engine = Casbin();
    return engine != nullptr && engine->Enforce(subject, path, method);
}

utils::Result<void> CasbinService::UpdateCasbin(std::uint64_t authority_id, const std::vector<CasbinInfo>& infos) {
    policy::Enforcer* engine = Casbin();
    if (!engine) return NoEngine();
    const std::string subject = std::to_string(authority_id);
    std::vector<policy::Rule> rules;
    rules.reserve(infos.size());
    for (const CasbinInfo& info : infos) rules.push_back({subject, info.Path, info.Method});
    std::string cause;
    bool replaced = false;
    try {
        // The old rules go and the new ones come in one change; a refused or failed list leaves the old rules.
        replaced = engine->ReplaceFilteredPolicy(0, {subject}, rules);
    } catch (const std::exception& e) {
        cause = e.what();
    }
    if (!replaced) return utils::Refusal(utils::ErrorKind::kConflict, kBatchRefused, kBatchRefused, cause);
    return ClearCache();
}

utils::Result<void> CasbinService::GrantCasbin(std::uint64_t caller, std::uint64_t authority_id,
                                               const std::vector<CasbinInfo>& infos) {
    auto db = env_.RequirePrimaryDB();
    auto grant = AuthorityGrant::Load(env_, *this, *db, caller);
    if (!grant) return grant.error();
    if (auto ok = grant->MayAdminister(authority_id); !ok) return ok;
    if (auto ok = grant->MayGrantRules(infos); !ok) return ok;
    return UpdateCasbin(authority_id, infos);
}

utils::Result<void> CasbinService::UpdateCasbinApi(const std::string& old_path, const std::string& new_path,
                                                   const std::string& old_method, const std::string& new_method) {
    // The engine exists (and has loaded its rules) before the table changes: it keeps deciding by the rules it
    // loaded until the next load.
    if (!Casbin()) return NoEngine();
    auto db = env_.PrimaryDB();
    if (!db) return NoEngine();
    try {
        db->Exec("UPDATE " + db->Ident(kRuleTable) + " SET " + db->Ident("v1") + " = ?, " + db->Ident("v2") +
                     " = ? WHERE " + db->Ident("v1") + " = ? AND " + db->Ident("v2") + " = ?",
                 new_path, new_method, old_path, old_method);
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    return ClearCache();
}

utils::Result<void> CasbinService::ReloadRules() {
    policy::Enforcer* engine = g_engine.load(std::memory_order_acquire);
    if (!engine) return {};
    try {
        engine->LoadPolicy();
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    return ClearCache();
}

std::vector<CasbinInfo> CasbinService::GetPolicyPathByAuthorityId(std::uint64_t authority_id) {
    std::vector<CasbinInfo> out;
    policy::Enforcer* engine = Casbin();
    if (!engine) return out;
    for (const policy::Rule& rule : engine->GetFilteredPolicy(0, {std::to_string(authority_id)}))
        out.push_back({rule.size() > 1 ? rule[1] : std::string(), rule.size() > 2 ? rule[2] : std::string()});
    return out;
}

bool CasbinService::ClearCasbin(int field_index, const std::vector<std::string>& values) {
    policy::Enforcer* engine = Casbin();
    if (!engine || field_index < 0) return false;
    try {
        return engine->RemoveFilteredPolicy(static_cast<std::size_t>(field_index), values);
    } catch (const std::exception& e) {
        env_.Log().Error("policy engine: removing rules failed", {{"error", e.what()}});
        return false;
    }
}

utils::Result<void> CasbinService::ClearCache() {
    policy::Enforcer* engine = Casbin();
    if (!engine) return NoEngine();
    engine->InvalidateCache();
    return {};
}

}  // namespace service::system
