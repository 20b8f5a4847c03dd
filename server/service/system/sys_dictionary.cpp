/*
 * Stores and looks up dictionaries and their detail rows in the primary database. Each method
 * obtains the database first and then runs its queries in a lambda passed to Capture, which
 * delivers the method's result; RequirePrimaryDB is called outside that lambda. Rule violations
 * such as a taken type are returned as refusals before anything is written. The list methods build
 * one query step by step: optional filters, then the count, then paging and the fetch.
 */
#include "service/system/sys_dictionary.h"

#include <memory>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

namespace {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;

constexpr const char* kTypeTaken = "存在相同的type，不允许创建";

// `column <op> ?` with the column quoted as an identifier.
sql::Cond Quoted(const sql::Database& db, std::string_view column, std::string_view op, sql::Value value) {
    // Only the value is bound as an argument. `op` enters the SQL text as it is, so it has to be a
    // literal from the code, never request text.
    return sql::Cond::Raw(db.Ident(column) + " " + std::string(op) + " ?", {sql::Arg(std::move(value))});
}

// A template because the dictionary and the detail queries have different types. It has to run
// after Count, or the total would be taken from a query that is already limited; a missing limit
// or offset leaves the query unchanged.
template <class Q>
void ApplyPage(Q& q, const common::request::PageInfo& page) {
    if (auto limit = page.Limit()) q.Limit(*limit);
    if (auto offset = page.Offset()) q.Offset(*offset);
}

}  // namespace

utils::Result<void> DictionaryService::CreateSysDictionary(SysDictionary& dictionary) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // TryFirst comes back empty when no row has the type, and only then is the insert reached.
        if (db->Model<SysDictionary>().Where("type = ?", dictionary.Type).TryFirst())
            return utils::Refusal(utils::ErrorKind::kConflict, kTypeTaken);
        db->Model<SysDictionary>().Create(dictionary);
        return {};
    });
}

utils::Result<void> DictionaryService::DeleteSysDictionary(const SysDictionary& dictionary) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        auto stored = db->Model<SysDictionary>().Where("id = ?", dictionary.ID).TryFirst();
        if (!stored) return utils::Refusal(utils::ErrorKind::kNotFound, "请不要搞事");
        // Read ahead of the transaction, which then deletes exactly these ids; details added in
        // between are not among them.
        auto details = db->Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", stored->ID).Find();
        // One transaction for both deletes, so a failure in the second does not leave the details
        // without their dictionary.
        db->Transaction([&](sql::Tx& tx) {
            tx.Model<SysDictionary>().Delete(*stored);
            // Without details the second delete is skipped, as its IN condition would have an
            // empty list.
            if (!details.empty()) {
                std::vector<std::uint64_t> ids;
                for (const auto& d : details) ids.push_back(d.ID);
                tx.Model<SysDictionaryDetail>().Where("sys_dictionary_id = ? AND id IN ?", stored->ID, ids).Delete();
            }
        });
        return {};
    });
}

utils::Result<void> DictionaryService::UpdateSysDictionary(const SysDictionary& dictionary) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        SysDictionary stored = db->Model<SysDictionary>().Where("id = ?", dictionary.ID).First();
        // The type is looked up only when it changes. Otherwise a dictionary that keeps its type
        // and gets a new name would find its own row and be refused.
        if (stored.Type != dictionary.Type &&
            db->Model<SysDictionary>().Where("type = ?", dictionary.Type).TryFirst())
            return utils::Refusal(utils::ErrorKind::kConflict, kTypeTaken);
        // Of the request only these four fields are used; details sent along with it are not
        // stored here.
        db->Model<SysDictionary>().Where("id = ?", stored.ID).Updates({{"name", dictionary.Name},
                                                                       {"type", dictionary.Type},
                                                                       {"status", dictionary.Status},
                                                                       {"desc", dictionary.Desc}});
        return {};
    });
}

utils::Result<SysDictionary> DictionaryService::GetSysDictionary(const std::string& type, std::uint64_t id,
                                                                 std::optional<bool> status) {
    auto db = env_.RequirePrimaryDB();
    // Applies to the dictionary only. With status false a disabled dictionary is returned, yet its
    // details are still limited to the enabled ones.
    const bool enabled = status.value_or(true);
    return Capture([&]() -> SysDictionary {
        // The brackets matter because AND binds tighter than OR: without them a row matching the
        // type would be accepted whatever its status. Associations are left out since the details
        // are loaded below with their own filter and order.
        SysDictionary found = db->Model<SysDictionary>()
                                  .OmitAssociations()
                                  .Where("(type = ? OR id = ?) AND status = ?", type, id, enabled)
                                  .First();
        found.SysDictionaryDetails = db->Model<SysDictionaryDetail>()
                                         .Where("sys_dictionary_id = ? AND status = ?", found.ID, true)
                                         .Order("sort")
                                         .Find();
        return found;
    });
}

utils::Result<service::Page<SysDictionary>> DictionaryService::GetSysDictionaryInfoList(
    const model::system::request::SysDictionarySearch& search) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> service::Page<SysDictionary> {
        auto q = db->Model<SysDictionary>().OmitAssociations();
        // Quoted: "desc" (and "type", "name", "status" on some servers) are words of SQL.
        if (!search.Name.empty()) q.Where(Quoted(*db, "name", "LIKE", "%" + search.Name + "%"));
        // The search text may stand anywhere in the column: "end" finds "gender". A "%" or "_" in
        // it acts as a LIKE wildcard.
        if (!search.Type.empty()) q.Where(Quoted(*db, "type", "LIKE", "%" + search.Type + "%"));
        // Status is optional, so a search for false differs from a search without a status.
        if (search.Status) q.Where(Quoted(*db, "status", "=", *search.Status));
        if (!search.Desc.empty()) q.Where(Quoted(*db, "desc", "LIKE", "%" + search.Desc + "%"));
        service::Page<SysDictionary> out;
        // Counted before paging, so the total covers every match: with 45 matches and a limit of
        // 10, total is 45 and the list holds at most 10.
        out.total = q.Count();
        ApplyPage(q, search);
        out.list = q.Find();
        return out;
    });
}

utils::Result<void> DictionaryDetailService::CreateSysDictionaryDetail(SysDictionaryDetail& detail) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<SysDictionaryDetail>().Create(detail); });
}

utils::Result<void> DictionaryDetailService::DeleteSysDictionaryDetail(const SysDictionaryDetail& detail) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // A delete needs its key: without one nothing is touched.
        if (detail.ID == 0) return utils::Refusal(utils::ErrorKind::kInvalid, {}, "WHERE conditions required");
        // The number of rows hit is not examined here, unlike in DeleteSysDictionary, which looks
        // the row up first and refuses a missing one.
        db->Model<SysDictionaryDetail>().Where("id = ?", detail.ID).Delete();
        return {};
    });
}

utils::Result<void> DictionaryDetailService::UpdateSysDictionaryDetail(SysDictionaryDetail& detail) {
    auto db = env_.RequirePrimaryDB();
    // Since the whole row is saved, the caller has to fill in all fields, not just the changed
    // ones; the dictionary update sets named columns instead.
    return Capture([&] { db->Model<SysDictionaryDetail>().Save(detail); });
}

utils::Result<SysDictionaryDetail> DictionaryDetailService::GetSysDictionaryDetail(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    // There is no status condition, so a disabled detail is found as well.
    return Capture([&] { return db->Model<SysDictionaryDetail>().Where("id = ?", id).First(); });
}

utils::Result<service::Page<SysDictionaryDetail>> DictionaryDetailService::GetSysDictionaryDetailInfoList(
    const model::system::request::SysDictionaryDetailSearch& search) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> service::Page<SysDictionaryDetail> {
        auto q = db->Model<SysDictionaryDetail>();
        if (!search.Label.empty()) q.Where("label LIKE ?", "%" + search.Label + "%");
        // Zero stands for "no filter" here and for the dictionary id below, so a search cannot ask
        // for details whose value is 0. Status is optional and can be searched for false.
        if (search.Value != 0) q.Where("value = ?", search.Value);
        if (search.Status) q.Where("status = ?", *search.Status);
        if (search.SysDictionaryID != 0) q.Where("sys_dictionary_id = ?", search.SysDictionaryID);
        service::Page<SysDictionaryDetail> out;
        out.total = q.Count();
        ApplyPage(q, search);
        // The order is added after the count, which does not depend on it; it does decide which
        // rows fall on a page.
        out.list = q.Order("sort").Find();
        return out;
    });
}

}  // namespace service::system
