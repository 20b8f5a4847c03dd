#pragma once
// The console's handlers of a tenant record family member: six handlers written once, told by the member's data
// which record, routes, lookup key and answer key they serve.
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/record/timefmt.h"
#include "service/customer/record_family.h"

namespace v1::customer {

enum Route { kCreate, kDelete, kDeleteByIds, kUpdate, kFind, kList };

template <class R>
struct FamilyMember {
    const char* group;                  // path segment of the member's routes
    std::array<const char*, 6> routes;  // by Route
    const char* find_key;               // query key whose value is compared with id by find
    const char* data_key;               // key of the found record in the find answer
    service::customer::FamilyRules<R> rules;
};

template <class R>
class RecordFamilyApi {
public:
    explicit RecordFamilyApi(const FamilyMember<R>& member) : member_(member) {}

    void Create(http::Context& c) const {
        R record;
        if (!system::Bind(c, record)) return;
        if (auto done = Service().Create(record); !done)
            return system::FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
        common::response::OkWithMessage(global::Translate("general.createSuccss"), c);
    }

    void Delete(http::Context& c) const {
        std::uint64_t id = 0;
        if (!BindId(c, id)) return;
        if (auto done = Service().Delete(id); !done)
            return system::FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
        common::response::OkWithMessage(global::Translate("general.deleteSuccess"), c);
    }

    void DeleteByIds(http::Context& c) const {
        common::request::IdsReq ids;
        if (std::string err = common::request::BindJSON(c, ids); !err.empty())
            return common::response::FailWithMessage(err, c);
        if (auto done = Service().DeleteByIds(ids.ids); !done)
            return system::FailLogged(done.error(), "sys_operation_record.batchDeleteFail",
                                      "sys_operation_record.batchDeleteFailErr", c);
        common::response::OkWithMessage(global::Translate("sys_operation_record.batchDeleteSuccess"), c);
    }

    void Update(http::Context& c) const {
        R record;
        if (!system::Bind(c, record)) return;
        if (auto done = Service().Update(record); !done)
            return system::FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
        common::response::OkWithMessage(global::Translate("general.updateSuccess"), c);
    }

    void Find(http::Context& c) const {
        R query;
        if (!system::BindQueryRecord(c, query)) return;
        std::uint64_t id = 0;
        const std::string key = c.Query(member_.find_key);
        try {
            if (!key.empty()) id = std::stoull(key);
        } catch (const std::exception&) {
            return common::response::FailWithMessage("strconv.ParseUint: parsing \"" + key + "\": invalid syntax", c);
        }
        auto found = Service().Find(id);
        if (!found) return system::FailLogged(found.error(), "general.queryFail", "general.queryFailErr", c);
        common::response::OkWithData(nlohmann::ordered_json{{member_.data_key, binding::ToJson(*found)}}, c);
    }

    void List(http::Context& c) const {
        R query;
        if (!system::BindQueryRecord(c, query)) return;
        common::request::PageInfo page;
        if (std::string err = common::request::BindQuery(c, page); !err.empty())
            return common::response::FailWithMessage(err, c);
        service::customer::ListQuery list;
        for (auto [key, slot] : {std::pair{"startCreatedAt", &list.start_created_at},
                                 std::pair{"endCreatedAt", &list.end_created_at}}) {
            const std::string text = c.Query(key);
            if (text.empty()) continue;
            *slot = record::ParseRfc3339(text);
            if (!*slot) return common::response::FailWithMessage(std::string("invalid time in ") + key, c);
        }
        for (const auto& f : member_.rules.list_filters) {
            std::string value = c.Query(f.query_key);
            if (!value.empty()) list.likes.emplace_back(f.column, std::move(value));
        }
        list.limit = page.Limit();
        list.offset = page.Offset();
        auto rows = Service().List(list);
        if (!rows) return system::FailLogged(rows.error(), "general.getDataFail", "general.getDataFailErr", c);
        common::response::PageResult result;
        result.list = binding::ToJson(rows->list);
        result.total = rows->total;
        result.page = page.page;
        result.page_size = page.page_size;
        nlohmann::ordered_json data;
        to_json(data, result);
        common::response::OkWithDetailed(data, global::Translate("general.getDataSuccess"), c);
    }

private:
    service::customer::RecordFamilyService<R> Service() const {
        return service::customer::RecordFamilyService<R>(member_.rules);
    }
    // The body's "ID", read from the JSON itself: records without an id field still have their deletes refused
    // for want of a condition rather than deleting by zero.
    static bool BindId(http::Context& c, std::uint64_t& id) {
        nlohmann::json body;
        if (std::string err = c.BindJSON(body); !err.empty()) {
            common::response::FailWithMessage(err, c);
            return false;
        }
        R record;
        if (!system::Bind(c, record)) return false;
        if (body.is_object() && body.contains("ID") && body["ID"].is_number_unsigned()) id = body["ID"].get<std::uint64_t>();
        if (body.is_object() && body.contains("ID") && body["ID"].is_number_integer() && body["ID"].get<std::int64_t>() > 0)
            id = static_cast<std::uint64_t>(body["ID"].get<std::int64_t>());
        return true;
    }

    const FamilyMember<R>& member_;
};

}  // namespace v1::customer
