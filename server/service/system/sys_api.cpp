/*
 * Maintains the table of APIs and keeps the casbin rules, which refer to an API by path and method
 * rather than by id, in step with it. Creating and updating first check that the pair is free.
 * Deleting removes the rows, then the rules that name their pairs, then clears the casbin cache;
 * updating moves the rules to the new pair before it saves the row. The database work runs inside
 * Capture, and its lambdas return the result or the refusal.
 */
#include "service/system/sys_api.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/casbin_service.h"

namespace service::system {

namespace {

using model::system::SysApi;

// Whether a live API holds (path, method). A lookup that fails counts as "held": the caller refuses either way,
// with the statement's text kept for the log.
bool PairTaken(sql::Database& db, const std::string& path, const std::string& method, std::string& cause) {
    try {
        // First throws NotFound when no row matches, so that exception is the answer "free" and a
        // normal return means "taken".
        db.Model<SysApi>().Where("path = ? AND method = ?", path, method).First();
        return true;
    } catch (const sql::NotFound&) {
        return false;
    } catch (const std::exception& e) {
        cause = e.what();
        return true;
    }
}

// Removes every rule naming the API's (path, method); the failure text names the pair when none was removed.
utils::Result<void> ClearRules(CasbinService& casbin, const SysApi& api) {
    if (!casbin.ClearCasbin(1, {api.Path, api.Method}))
        return utils::Failure(api.Path + ":" + api.Method + "casbin同步清理失败");
    return {};
}

// The columns a list may be sorted by. A column name cannot be bound as a statement parameter, so
// a new sortable column has to be added here or the request for it is refused.
constexpr std::array<std::string_view, 5> kOrderKeys = {"id", "path", "api_group", "description", "method"};

}  // namespace

utils::Result<void> ApiService::CreateApi(SysApi api) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        std::string cause;
        if (PairTaken(*db, api.Path, api.Method, cause))
            return utils::Refusal(utils::ErrorKind::kConflict, "存在相同api", {}, cause);
        db->Model<SysApi>().Create(api);
        return {};
    });
}

utils::Result<void> ApiService::DeleteApi(const SysApi& api) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // Only the ID of the argument is used. The stored row supplies the path and method whose
        // rules are cleared, so a stale pair in the request cannot hit another API's rules. A
        // missing row throws here, before anything is deleted.
        SysApi entity = db->Model<SysApi>().Where("id = ?", api.ID).First();
        db->Model<SysApi>().Delete(entity);
        if (auto cleared = ClearRules(casbin_, entity); !cleared) return cleared;
        // Comes last and is reached only when the rules were removed.
        return casbin_.ClearCache();
    });
}

utils::Result<service::Page<model::system::SysApi>> ApiService::GetAPIInfoList(const SysApi& filter, const common::request::PageInfo& page,
                                                  const std::string& order_key, bool desc) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<service::Page<model::system::SysApi>> {
        auto q = db->Model<SysApi>();
        // An empty filter field adds no condition, and the others combine with AND. Path and
        // description match anywhere in the text, so "user" finds "/user/list"; method and group
        // must be equal.
        if (!filter.Path.empty()) q.Where("path LIKE ?", "%" + filter.Path + "%");
        if (!filter.Description.empty()) q.Where("description LIKE ?", "%" + filter.Description + "%");
        if (!filter.Method.empty()) q.Where("method = ?", filter.Method);
        if (!filter.ApiGroup.empty()) q.Where("api_group = ?", filter.ApiGroup);
        service::Page<model::system::SysApi> out;
        // Counted after the filters but before the page is applied, so total covers all matching
        // rows and not just the returned page.
        out.total = q.Count();
        q.Page(page.page, page.page_size);
        if (order_key.empty()) {
            // Without a key the rows are ordered by group and desc is ignored.
            q.Order("api_group");
        } else {
            // The key comes from the request: only a column of the fixed list reaches the statement.
            const auto key = std::find(kOrderKeys.begin(), kOrderKeys.end(), order_key);
            if (key == kOrderKeys.end())
                return utils::Refusal(utils::ErrorKind::kInvalid, {}, "非法的排序字段: " + order_key);
            q.Order(*key, desc ? sql::Dir::Desc : sql::Dir::Asc);
        }
        out.list = q.Find();
        return out;
    });
}

utils::Result<std::vector<SysApi>> ApiService::GetAllApis() {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<std::vector<SysApi>> { return db->Model<SysApi>().Find(); });
}

utils::Result<SysApi> ApiService::GetApiById(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<SysApi> { return db->Model<SysApi>().Where("id = ?", id).First(); });
}

utils::Result<void> ApiService::UpdateApi(SysApi api) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        SysApi old;
        // A failed load is kept for later instead of returned, so that a pair already in use is
        // reported first. Until then old has its default values, and a request that differs from
        // them still goes through the pair check.
        std::optional<utils::Error> load_error;
        try {
            old = db->Model<SysApi>().Where("id = ?", api.ID).First();
        } catch (const sql::NotFound& e) {
            load_error = utils::NotFound(e.what());
        } catch (const std::exception& e) {
            load_error = utils::Failure(e.what());
        }
        // The check is skipped when the pair is unchanged, because the API's own row would count
        // as taken and an edit of the description alone would be refused.
        if (old.Path != api.Path || old.Method != api.Method) {
            std::string cause;
            if (PairTaken(*db, api.Path, api.Method, cause))
                return utils::Refusal(utils::ErrorKind::kConflict, "存在相同api路径", {}, cause);
        }
        // Must stay ahead of the rule update: after a failed load old does not hold the stored
        // path and method that the rules are found by.
        if (load_error) return std::move(*load_error);
        // The rules move before the row is saved, so a failure here returns with the row still
        // holding the old pair.
        if (auto renamed = casbin_.UpdateCasbinApi(old.Path, api.Path, old.Method, api.Method); !renamed)
            return renamed;
        db->Model<SysApi>().Save(api);
        return {};
    });
}

utils::Result<void> ApiService::DeleteApisByIds(const std::vector<std::int64_t>& ids) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        std::vector<SysApi> apis = db->Model<SysApi>().Where("id IN ?", ids).Find();
        // Ids without a row are passed over, and the delete names only the rows found. When none
        // is found both the delete and the rule loop do nothing, and the cache is still cleared.
        if (!apis.empty()) {
            std::vector<std::uint64_t> found;
            found.reserve(apis.size());
            for (const SysApi& a : apis) found.push_back(a.ID);
            db->Model<SysApi>().Where("id IN ?", found).Delete();
        }
        // The rows read before the delete supply the pairs, as the ids alone do not identify a
        // rule.
        for (const SysApi& a : apis)
            if (auto cleared = ClearRules(casbin_, a); !cleared) return cleared;
        return casbin_.ClearCache();
    });
}

}  // namespace service::system
