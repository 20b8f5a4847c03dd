#pragma once
// ApiService: the API registry (table sys_apis of the primary database) kept in step with the roles' access rules.
// Changing or removing an API changes or removes the rules that name its (path, method).
#include <cstdint>
#include <string>
#include <vector>

#include "model/common/request/common.h"
#include "model/system/sys_api.h"
#include "service/page.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

class CasbinService;

class ApiService {
public:
    ApiService(const runtime::Facilities& env, CasbinService& casbin)
        : env_(env), casbin_(casbin) {}

    // Refused with "存在相同api" unless no live API has the same path and method.
    utils::Result<void> CreateApi(model::system::SysApi api);
    // Soft-deletes the API of api.ID (not found: the lookup's error) and removes every rule naming it; when no rule
    // was removed: "<path>:<method>casbin同步清理失败" (the row stays deleted).
    utils::Result<void> DeleteApi(const model::system::SysApi& api);
    // Live APIs filtered by the non-empty fields of `filter` (path and description as substrings, method and
    // api group exactly), paged, ordered by `order_key` (one of id, path, api_group, description, method; empty:
    // api_group; anything else: "非法的排序字段: <key>").
    utils::Result<service::Page<model::system::SysApi>> GetAPIInfoList(const model::system::SysApi& filter, const common::request::PageInfo& page,
                                          const std::string& order_key, bool desc);
    utils::Result<std::vector<model::system::SysApi>> GetAllApis();
    utils::Result<model::system::SysApi> GetApiById(std::uint64_t id);
    // Rewrites the API of api.ID with every field of `api`; a changed (path, method) that another live API has is
    // refused with "存在相同api路径"; the rules naming the old pair are renamed first.
    utils::Result<void> UpdateApi(model::system::SysApi api);
    // Soft-deletes the live APIs among `ids` and removes their rules, stopping at the first API without any rule.
    utils::Result<void> DeleteApisByIds(const std::vector<std::int64_t>& ids);

private:
    const runtime::Facilities& env_;
    CasbinService& casbin_;
};

}  // namespace service::system
