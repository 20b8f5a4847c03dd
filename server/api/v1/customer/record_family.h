/*
 * Turns a console request into one call of a RecordFamilyService and its result into one answer,
 * for whatever record type R the template is given. The handlers share one path: bind the request,
 * call service_, then answer through answers_, returning as soon as a step fails so that a request
 * is answered once. The FamilyMember object supplies names and rules; it is held by reference and
 * handed back out by member(). Data of a single request stays in locals.
 */
#pragma once
// The console's handlers of a tenant record family member: six handlers written once, told by the member's data
// which record, routes, lookup key and answer key they serve.
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/answers.h"
#include "model/common/request/bind_record.h"
#include "model/common/request/common.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/record/timefmt.h"
#include "service/customer/record_family.h"

namespace v1::customer {

// The values index FamilyMember::routes, so this order and the order of the six names in a member
// must change together: kFind is 4, and routes[kFind] of kVarnokUser is findVarnokUser.
enum Route { kCreate, kDelete, kDeleteByIds, kUpdate, kFind, kList };

// An aggregate filled in by position, so swapping two string fields here would silently swap their
// meaning in the members. The pointers own nothing and must refer to text that lives as long as
// the member, as string literals do.
template <class R>
struct FamilyMember {
    const char* group;                  // path segment of the member's routes
    std::array<const char*, 6> routes;  // by Route
    const char* find_key;               // query key whose value is compared with id by find
    const char* data_key;               // key of the found record in the find answer
    service::customer::FamilyRules<R> rules;
};

// R must be default constructible: handlers create an empty record and let the binder fill it.
template <class R>
class RecordFamilyApi {
public:
    // `member` outlives the handlers.
    RecordFamilyApi(const runtime::Facilities& env, const FamilyMember<R>& member)
        : answers_(env), member_(member), service_(env, member.rules) {}

    const FamilyMember<R>& member() const { return member_; }

    void Create(http::Context& c) {
        R record;
        // Bind has already answered when it returns false, so the handler only has to leave.
        if (!system::Bind(c, record)) return;
        if (auto done = service_.Create(record); !done)
            return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
        answers_.Ok(c, "general.createSuccss");
    }

    void Delete(http::Context& c) {
        std::uint64_t id = 0;
        // BindId succeeds even when the body has no usable ID, so id can reach the service as 0.
        if (!BindId(c, id)) return;
        if (auto done = service_.Delete(id); !done)
            return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
        answers_.Ok(c, "general.deleteSuccess");
    }

    void DeleteByIds(http::Context& c) {
        common::request::IdsReq ids;
        // This binder returns its error text and leaves the answering to the handler, unlike
        // system::Bind.
        if (std::string err = common::request::BindJSON(c, ids); !err.empty())
            return answers_.Refusal(c, err);
        if (auto done = service_.DeleteByIds(ids.ids); !done)
            return answers_.Failure(c, done.error(), "sys_operation_record.batchDeleteFail",
                                    "sys_operation_record.batchDeleteFailErr");
        answers_.Ok(c, "sys_operation_record.batchDeleteSuccess");
    }

    void Update(http::Context& c) {
        R record;
        if (!system::Bind(c, record)) return;
        if (auto done = service_.Update(record); !done)
            return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr");
        answers_.Ok(c, "general.updateSuccess");
    }

    void Find(http::Context& c) {
        R query;
        if (!system::BindQueryRecord(c, query)) return;
        std::uint64_t id = 0;
        const std::string key = c.Query(member_.find_key);
        try {
            // A missing or empty key leaves id at 0 and the search goes ahead with it. stoull
            // throws both for text such as "abc" and for a number too large for the type; the
            // catch turns either into the same refusal.
            if (!key.empty()) id = std::stoull(key);
        } catch (const std::exception&) {
            return answers_.Refusal(c, "strconv.ParseUint: parsing \"" + key + "\": invalid syntax");
        }
        auto found = service_.Find(id);
        if (!found) return answers_.Failure(c, found.error(), "general.queryFail", "general.queryFailErr");
        // The inner pair of key and value makes an object with one key, so a found VarnokUser is
        // answered under revarnokUser.
        answers_.Data(c, nlohmann::ordered_json{{member_.data_key, binding::ToJson(*found)}}, "查询成功");
    }

    void List(http::Context& c) {
        R query;
        // The query is bound as R so that a value that does not fit the record is refused. The
        // bound record is not used afterwards: rows are chosen by the created-at range and
        // list_filters.
        if (!system::BindQueryRecord(c, query)) return;
        common::request::PageInfo page;
        if (std::string err = common::request::BindQuery(c, page); !err.empty()) return answers_.Refusal(c, err);
        service::customer::ListQuery list;
        // slot points into list, so a parsed time lands there directly. An absent bound is skipped
        // and keeps its initial value; text that does not parse ends the request.
        for (auto [key, slot] : {std::pair{"startCreatedAt", &list.start_created_at},
                                 std::pair{"endCreatedAt", &list.end_created_at}}) {
            const std::string text = c.Query(key);
            if (text.empty()) continue;
            *slot = record::ParseRfc3339(text);
            if (!*slot) return answers_.Refusal(c, std::string("invalid time in ") + key);
        }
        // Column names come from the member's rules and the values from the request. With
        // kVarnokUser, userTag=vip adds the pair user_tag and vip, while an empty name adds
        // nothing.
        for (const auto& f : member_.rules.list_filters) {
            std::string value = c.Query(f.query_key);
            if (!value.empty()) list.likes.emplace_back(f.column, std::move(value));
        }
        list.limit = page.Limit();
        list.offset = page.Offset();
        auto rows = service_.List(list);
        if (!rows) return answers_.Failure(c, rows.error(), "general.getDataFail", "general.getDataFailErr");
        answers_.Page(c, binding::ToJson(rows->list), rows->total, page.page, page.page_size, "general.getDataSuccess");
    }

private:
    // The body's "ID", read from the JSON itself: records without an id field still have their deletes refused
    // for want of a condition rather than deleting by zero.
    bool BindId(http::Context& c, std::uint64_t& id) const {
        // The body is parsed apart from R because R may have no field for the ID. A failure here
        // or in Bind below is answered before false is returned, so callers must not answer again.
        nlohmann::json body;
        if (std::string err = c.BindJSON(body); !err.empty()) {
            answers_.Refusal(c, err);
            return false;
        }
        R record;
        if (!system::Bind(c, record)) return false;
        // An integer above zero sets id: 7 gives 7, while -3, 1.5, a quoted "7" or an absent ID
        // leave the caller's 0.
        if (body.is_object() && body.contains("ID") && body["ID"].is_number_unsigned()) id = body["ID"].get<std::uint64_t>();
        if (body.is_object() && body.contains("ID") && body["ID"].is_number_integer() && body["ID"].get<std::int64_t>() > 0)
            id = static_cast<std::uint64_t>(body["ID"].get<std::int64_t>());
        return true;
    }

    Answers answers_;
    const FamilyMember<R>& member_;
    service::customer::RecordFamilyService<R> service_;  // built once with the member's rules
};

}  // namespace v1::customer
