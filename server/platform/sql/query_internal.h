#pragma once
// Pieces shared by the query code and the relation strategies (query.cpp, relations.cpp); not for callers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/naming.h"
#include "platform/sql/query.h"

namespace sql::detail {

// Placeholder budget per statement, under the 65535 both servers accept.
inline constexpr std::size_t kMaxParams = 60000;
inline constexpr std::size_t kMaxInList = 10000;

bool IsMySQL(const Context& c);
void Ident(std::string& out, const Context& c, std::string_view name);
// The text form used to match key values across tables (a numeric id matches the same id held as text).
std::string KeyText(const Value& v);
// The single primary key of `info`; throws Error naming `what` for a record without one.
const record::FieldInfo& PrimaryOf(const record::RecordInfo& info, const char* what);
void RequireExec(const QueryState& q);
// Converts a value to the canonical alternative of a field kind (defaults, keys read back).
Value Coerce(const record::FieldInfo& f, const Value& v);

// Owns objects of a record known only by its description.
struct Objects {
    const record::RecordInfo* info;
    std::vector<void*> items;
    explicit Objects(const record::RecordInfo& i) : info(&i) {}
    Objects(const Objects&) = delete;
    ~Objects() {
        for (void* p : items) info->destroy(p);
    }
    void* Add() {
        items.push_back(nullptr);
        items.back() = info->create();
        return items.back();
    }
};

void ScanRow(const record::RecordInfo& info, const std::vector<std::size_t>& field_of_col, const Rows& rows,
             std::size_t r, void* obj);
std::vector<std::size_t> FieldsOfSelect(const QueryState& q);
// A query of `target` on the executor and context of `from`.
QueryState TargetQuery(const QueryState& from, const record::RecordInfo& target);
Cond InCond(const Context& ctx, std::string_view column, std::vector<Value> keys);
Cond EqCond(const Context& ctx, std::string_view column, Value v);

// Runs `fn` inside a transaction unless the executor already is one.
template <class F>
void Atomically(Executor& ex, F&& fn) {
    if (ex.InTransaction()) {
        fn(ex);
    } else {
        ex.Transaction([&](Tx& tx) { fn(static_cast<Executor&>(tx)); });
    }
}

}  // namespace sql::detail
