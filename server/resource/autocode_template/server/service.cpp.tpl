#include "service/{{{package}}}/{{{humpPackageName}}}.h"

#include "global/global.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::{{{package}}} {

using model::{{{package}}}::{{{structName}}};

namespace {

// `column <op> ?` with the column quoted as an identifier.
sql::Cond Quoted(const sql::Database& db, std::string_view column, std::string_view op, sql::Value value) {
    return sql::Cond::Raw(db.Ident(column) + " " + std::string(op) + " ?", {sql::Arg(std::move(value))});
}

}  // namespace

utils::Result<void> {{{structName}}}Service::Create{{{structName}}}({{{structName}}}& row) {
    auto db = global::RequirePrimaryDB();
    return service::Capture([&] { db->Model<{{{structName}}}>().Create(row); });
}

utils::Result<void> {{{structName}}}Service::Delete{{{structName}}}(std::uint64_t id) {
    auto db = global::RequirePrimaryDB();
    return service::Capture([&]() -> utils::Result<void> {
        if (id == 0) return utils::Refusal(utils::ErrorKind::kInvalid, {}, "WHERE conditions required");
        db->Model<{{{structName}}}>().Where("id = ?", id).Delete();
        return {};
    });
}

utils::Result<void> {{{structName}}}Service::Delete{{{structName}}}ByIds(const std::vector<std::int64_t>& ids) {
    auto db = global::RequirePrimaryDB();
    return service::Capture([&]() -> utils::Result<void> {
        if (ids.empty()) return utils::Refusal(utils::ErrorKind::kInvalid, {}, "WHERE conditions required");
        db->Model<{{{structName}}}>().Where("id IN ?", ids).Delete();
        return {};
    });
}

utils::Result<void> {{{structName}}}Service::Update{{{structName}}}({{{structName}}}& row) {
    auto db = global::RequirePrimaryDB();
    return service::Capture([&] { db->Model<{{{structName}}}>().Save(row); });
}

utils::Result<{{{structName}}}> {{{structName}}}Service::Get{{{structName}}}(std::uint64_t id) {
    auto db = global::RequirePrimaryDB();
    return service::Capture([&] { return db->Model<{{{structName}}}>().Where("id = ?", id).First(); });
}

utils::Result<{{{structName}}}Page> {{{structName}}}Service::Get{{{structName}}}InfoList(
    const model::{{{package}}}::request::{{{structName}}}Search& search) {
    auto db = global::RequirePrimaryDB();
    return service::Capture([&]() -> {{{structName}}}Page {
        auto q = db->Model<{{{structName}}}>();
        if (search.StartCreatedAt && search.EndCreatedAt) {
            q.Where("created_at BETWEEN ? AND ?", *search.StartCreatedAt, *search.EndCreatedAt);
        }
{{#fields}}
{{#searchString}}
        if (!search.{{{fieldName}}}.empty()) q.Where(Quoted(*db, "{{{columnName}}}", "{{{searchOp}}}", {{#searchLike}}"%" + {{/searchLike}}search.{{{fieldName}}}{{#searchLike}} + "%"{{/searchLike}}));
{{/searchString}}
{{#searchValue}}
        if (search.{{{fieldName}}}) q.Where(Quoted(*db, "{{{columnName}}}", "{{{searchOp}}}", *search.{{{fieldName}}}));
{{/searchValue}}
{{/fields}}
        {{{structName}}}Page out;
        out.total = q.Count();
        if (auto limit = search.Limit()) q.Limit(*limit);
        if (auto offset = search.Offset()) q.Offset(*offset);
        out.list = q.Find();
        return out;
    });
}

}  // namespace service::{{{package}}}
