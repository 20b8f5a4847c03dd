/*
 * Loads, counts, links and unlinks the records at the far end of a relation, with one stateless
 * strategy per relation kind chosen by StrategyOf. Preload walks dotted paths, fetches the targets
 * of a whole batch of owners in a few queries, recurses into the nested paths and copies the
 * finished targets into the owners. Association calls start at MakeAssoc, which reads the owner's
 * key values into an AssocState; the Assoc functions then check their keys and hand over to the
 * strategy. SaveAssociations writes the relations an owner object carries, and needs the owner's
 * own key to be set by then. Keys are matched by their KeyText form throughout.
 */
#include "platform/sql/relations.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/sql/query_internal.h"

namespace sql::detail {

using record::FieldInfo;
using record::RecordInfo;
using record::RelationInfo;
using record::RelationKind;

namespace {

// The field a relation refers to by `column`: present, as relations are checked when their description is built.
const FieldInfo& RefField(const RecordInfo& info, const std::string& column) { return *info.ReferencedField(column); }

// Loads the target rows whose `column` is one of `keys`, in chunks that keep the parameter count bounded.
void LoadWhereIn(const QueryState& base, const RecordInfo& target, const std::string& column,
                 const std::vector<Value>& keys, Objects& out) {
    // A list of two and a half times kMaxInList keys runs three queries, the last one half full.
    // Empty `keys` run none and leave `out` as it was. The target query is built anew in each
    // round because AddWhere adds to it, and a reused one would gather the conditions of earlier
    // chunks.
    for (std::size_t start = 0; start < keys.size(); start += kMaxInList) {
        const std::size_t end = std::min(keys.size(), start + kMaxInList);
        QueryState t = TargetQuery(base, target);
        AddWhere(t, InCond(t.ctx, column, std::vector<Value>(keys.begin() + start, keys.begin() + end)), false);
        Statement st = BuildSelect(t, Pick::All);
        Rows rows = t.exec->QueryStatement(st);
        const auto cols = FieldsOfSelect(t);
        for (std::size_t r = 0; r < rows.size(); ++r) ScanRow(target, cols, rows, r, out.Add());
    }
}

// Each distinct value of `key` among `objs` once, in order; zero values left out when `skip_zero`.
std::vector<Value> DistinctKeys(const FieldInfo& key, const std::vector<void*>& objs, bool skip_zero) {
    // With skip_zero, owners holding 3, 0, 3, 5 give the list 3, 5. Without it, the zero stays in
    // as a key like the others. Callers send the result as an IN list, so dropping repeats keeps
    // that list short when many owners share a key.
    std::vector<Value> keys;
    std::unordered_set<std::string> seen;
    for (void* o : objs) {
        Value v = key.get(o);
        if (skip_zero && RecordInfo::IsZero(key, v)) continue;
        if (seen.insert(KeyText(v)).second) keys.push_back(std::move(v));
    }
    return keys;
}

// Empties `rel` of each owner and groups the owners by the text of their `own` key.
std::unordered_map<std::string, std::vector<void*>> EmptiedByKey(const RelationInfo& rel, const FieldInfo& own,
                                                                 const std::vector<void*>& owners) {
    // Uses `clear`, not `reset`, so an optional list ends up present and empty: an owner without
    // targets then differs from one whose relation was not loaded. Several owner objects may share
    // a key, which is why each entry holds a list of them.
    std::unordered_map<std::string, std::vector<void*>> out;
    for (void* o : owners) {
        rel.clear(o);
        out[KeyText(own.get(o))].push_back(o);
    }
    return out;
}

// Sets `column` of the rows of `info` matching `where` to `value` (and the update time).
void SetColumn(Executor& ex, const RecordInfo& info, const Cond& where, const std::string& column, const Value& value) {
    // The state is built from nothing but the record, the executor and its context, so `where` is
    // the sole condition added here. What the update touches depends entirely on it.
    QueryState q;
    q.info = &info;
    q.exec = &ex;
    q.ctx = ex.context();
    AddWhere(q, where, false);
    ex.ExecStatement(BuildUpdate(q, {Assign(column, value)}, true));
}

// --- join rows of many-to-many relations --------------------------------------------------------------------------

void InsertJoinRows(Executor& ex, const RelationInfo& rel, const Value& own, const std::vector<Value>& others) {
    // Without this return an empty list would still do no harm, as the loop below would not run,
    // but the context need not be fetched.
    if (others.empty()) return;
    const Context& c = ex.context();
    // Each row binds two parameters, so a statement takes at most kMaxParams / 2 rows to stay
    // within kMaxParams. For owner 7 and others 3 and 4 the text ends in "(?,?),(?,?)" with the
    // parameters 7, 3, 7, 4.
    for (std::size_t start = 0; start < others.size(); start += kMaxParams / 2) {
        const std::size_t end = std::min(others.size(), start + kMaxParams / 2);
        Statement st;
        st.sql = "INSERT INTO ";
        Ident(st.sql, c, rel.join_table);
        st.sql.append(" (");
        Ident(st.sql, c, rel.join_own);
        st.sql.push_back(',');
        Ident(st.sql, c, rel.join_other);
        st.sql.append(") VALUES ");
        for (std::size_t i = start; i < end; ++i) {
            st.sql.append(i == start ? "(?,?)" : ",(?,?)");
            st.params.push_back(own);
            st.params.push_back(others[i]);
        }
        ex.ExecStatement(st);
    }
}

// "SELECT <columns> FROM <join table> WHERE <join_own>" of `rel`.
Statement SelectJoinRows(const Context& c, const RelationInfo& rel, bool with_own) {
    // The text stops right after the join_own column so that the caller can finish the condition
    // with " = ?" or " IN " and a list. With `with_own` the owner key is cell 0 and the target key
    // cell 1; without it the target key is cell 0, and the text also fits as a one-column
    // subquery.
    Statement st;
    st.sql = "SELECT ";
    if (with_own) {
        Ident(st.sql, c, rel.join_own);
        st.sql.push_back(',');
    }
    Ident(st.sql, c, rel.join_other);
    st.sql.append(" FROM ");
    Ident(st.sql, c, rel.join_table);
    st.sql.append(" WHERE ");
    Ident(st.sql, c, rel.join_own);
    return st;
}

// Target keys already linked to `own`. They are read with the kind and width of the target field
// they refer to, not those of the join column, so that their KeyText can be compared with keys
// taken from target objects.
std::vector<Value> ExistingJoinKeys(Executor& ex, const RelationInfo& rel, const Value& own) {
    const FieldInfo& other = RefField(rel.target(), rel.target_ref);
    Statement st = SelectJoinRows(ex.context(), rel, false);
    st.sql.append(" = ?");
    st.params.push_back(own);
    Rows rows = ex.QueryStatement(st);
    std::vector<Value> out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        out.push_back(CellValue(rows, r, 0, other.kind, other.bits, rel.join_other));
    return out;
}

// Adds just the links that are missing. One set serves for both the stored keys and those accepted
// so far: with 1 and 2 stored and keys 2, 3, 3, the 2 is known, the first 3 is added and the
// second 3 is dropped, so one row is inserted.
void AppendJoinRows(Executor& ex, const RelationInfo& rel, const Value& own, const std::vector<Value>& keys) {
    std::unordered_set<std::string> have;
    for (const auto& v : ExistingJoinKeys(ex, rel, own)) have.insert(KeyText(v));
    std::vector<Value> add;
    for (const auto& k : keys)
        if (have.insert(KeyText(k)).second) add.push_back(k);
    InsertJoinRows(ex, rel, own, add);
}

// Deletes the owner's join rows, narrowed by `keep` (spare these targets) or `only` (just these).
// With both null every row of the owner goes, which is how Clear uses it. An empty `keep` adds no
// condition and so also removes all rows, whereas `only` must not be empty, as its IN list is
// written regardless.
void DeleteJoinRows(const AssocState& a, Executor& ex, const std::vector<Value>* keep, const std::vector<Value>* only) {
    const Context& c = ex.context();
    Statement st;
    st.sql = "DELETE FROM ";
    Ident(st.sql, c, a.rel->join_table);
    st.sql.append(" WHERE ");
    Ident(st.sql, c, a.rel->join_own);
    st.sql.append(" = ?");
    st.params.push_back(a.owner_values[0]);
    if (keep && !keep->empty()) {
        st.sql.append(" AND ");
        Ident(st.sql, c, a.rel->join_other);
        st.sql.append(" NOT IN ");
        AppendExpanded(st, "?", {Arg(List{*keep})});
    }
    if (only) {
        st.sql.append(" AND ");
        Ident(st.sql, c, a.rel->join_other);
        st.sql.append(" IN ");
        AppendExpanded(st, "?", {Arg(List{*only})});
    }
    ex.ExecStatement(st);
}

// --- the strategies -------------------------------------------------------------------------------------------------

// The owner holds the target's key in its own column.
class BelongsTo final : public RelationStrategy {
public:
    // Fetches each referenced target once, however many owners point at it, and gives every such
    // owner its own copy. An owner whose foreign key is zero, or whose target was not found, is
    // left in the reset state: nullopt for an optional member, a default record for a plain one.
    void Preload(const QueryState& q, const RelationInfo& rel, const std::vector<void*>& owners,
                 const std::vector<std::string>& nested) const override {
        const RecordInfo& target = rel.target();
        const FieldInfo& fk = RefField(*q.info, rel.foreign_key);
        const FieldInfo& ref = RefField(target, rel.references);
        Objects loaded(target);
        const std::vector<Value> keys = DistinctKeys(fk, owners, true);
        if (!keys.empty()) LoadWhereIn(q, target, ref.column, keys, loaded);
        // The nested relations must be filled before the targets are handed out, because push_copy
        // copies the target as it stands at that moment. The name is qualified since the member
        // Preload hides the free function here. When nothing was loaded the call returns at once.
        detail::Preload(TargetQuery(q, target), loaded.items, nested);
        std::unordered_map<std::string, const void*> by_key;
        for (void* t : loaded.items) by_key.emplace(KeyText(ref.get(t)), t);
        for (void* o : owners) {
            rel.reset(o);
            Value v = fk.get(o);
            if (RecordInfo::IsZero(fk, v)) continue;
            if (auto it = by_key.find(KeyText(v)); it != by_key.end()) rel.push_copy(o, it->second);
        }
    }

    // Two values, in a fixed order: [0] is the foreign key, which says what is linked now, and [1]
    // the owner's primary key, which SetOwnerKey needs to find the row to update. The other stored
    // kinds return a single value, the owner's referenced key.
    std::vector<Value> OwnerValues(const RecordInfo& owner, const RelationInfo& rel, const void* obj) const override {
        return {RefField(owner, rel.foreign_key).get(obj), PrimaryOf(owner, "belongs-to association").get(obj)};
    }
    // An owner with a zero foreign key links to nothing, so the condition is made false for every
    // row instead of looking for a target whose key happens to be zero. Loading then gives no rows
    // and counting gives 0.
    void LinkedOnly(const AssocState& a, QueryState& t) const override {
        const FieldInfo& ref = RefField(*t.info, a.rel->references);
        const FieldInfo& fk = RefField(*a.owner, a.rel->foreign_key);
        if (RecordInfo::IsZero(fk, a.owner_values[0]))
            AddWhere(t, Cond("1 = 0"), false);
        else
            AddWhere(t, EqCond(t.ctx, ref.column, a.owner_values[0]), false);
    }
    const FieldInfo& TargetKey(const RelationInfo& rel) const override {
        return RefField(rel.target(), rel.references);
    }
    // The owner links one target at most: the first of the keys.
    void Append(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        // front() needs a non-empty list; AssocAppend returns early on an empty one and
        // AssocReplace turns it into a clear.
        SetOwnerKey(a, ex, keys.front());
    }
    void Replace(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        SetOwnerKey(a, ex, keys.front());
    }
    // Unlinks only when the present target is among `keys`. With a foreign key of 5, deleting 3
    // and 4 changes nothing, while deleting 4 and 5 sets the column to NULL. The comparison uses
    // the value captured by MakeAssoc and not a fresh read, and the target row itself stays.
    void Delete(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        const std::string current = KeyText(a.owner_values[0]);
        for (const auto& k : keys)
            if (KeyText(k) == current) {
                SetOwnerKey(a, ex, Value{});
                return;
            }
    }
    void Clear(const AssocState& a, Executor& ex) const override { SetOwnerKey(a, ex, Value{}); }

private:
    // Writes to the owner's stored row, found by its primary key. The owner object in memory is
    // not touched, as AssocState holds just the values read from it.
    static void SetOwnerKey(const AssocState& a, Executor& ex, const Value& value) {
        const FieldInfo& pk = PrimaryOf(*a.owner, "belongs-to association");
        SetColumn(ex, *a.owner, EqCond(ex.context(), pk.column, a.owner_values[1]),
                  RefField(*a.owner, a.rel->foreign_key).column, value);
    }
};

// The targets hold the owner's key in their foreign-key column.
class HasMany final : public RelationStrategy {
public:
    // One set of queries covers all owners: targets are fetched by foreign key, then sorted out by
    // the owner key they carry. Owners 1 and 2 with children a(1), b(2), c(1) end with a and c in
    // the first and b in the second, in the order the rows were loaded.
    void Preload(const QueryState& q, const RelationInfo& rel, const std::vector<void*>& owners,
                 const std::vector<std::string>& nested) const override {
        const RecordInfo& target = rel.target();
        const FieldInfo& own = RefField(*q.info, rel.references);
        const FieldInfo& fk = RefField(target, rel.foreign_key);
        Objects loaded(target);
        LoadWhereIn(q, target, fk.column, DistinctKeys(own, owners, false), loaded);
        // Nested relations are loaded into the targets first, since the owners receive copies
        // below and would miss whatever was filled in later.
        detail::Preload(TargetQuery(q, target), loaded.items, nested);
        const auto owners_by_key = EmptiedByKey(rel, own, owners);
        for (void* t : loaded.items) {
            auto it = owners_by_key.find(KeyText(fk.get(t)));
            if (it == owners_by_key.end()) continue;
            for (void* o : it->second) rel.push_copy(o, t);
        }
    }

    std::vector<Value> OwnerValues(const RecordInfo& owner, const RelationInfo& rel, const void* obj) const override {
        return {RefField(owner, rel.references).get(obj)};
    }
    void LinkedOnly(const AssocState& a, QueryState& t) const override {
        AddWhere(t, EqCond(t.ctx, RefField(*t.info, a.rel->foreign_key).column, a.owner_values[0]), false);
    }
    // Children are picked by their primary key here, while the column that forms the link is the
    // foreign key. The two have to be kept apart: the first says which child, the second whose
    // child.
    const FieldInfo& TargetKey(const RelationInfo& rel) const override {
        return PrimaryOf(rel.target(), "has-many association");
    }
    // Takes over the named children whoever they belonged to before, since the condition looks at
    // their primary keys alone. A child has one foreign key, so linking it here ends its former
    // link.
    void Append(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        SetChildKeys(a, ex, a.owner_values[0], InCond(ex.context(), TargetKey(*a.rel).column, keys));
    }
    // Two updates: first the owner's children outside `keys` are set to NULL, then all of `keys`
    // are pointed at the owner. If owner 7 has children 1, 2, 3 and `keys` is 2, 4, the first
    // update frees 1 and 3 and the second sets 2 and 4 to 7. AssocReplace runs both inside
    // Atomically, and `keys` must not be empty because it fills the NOT IN list.
    void Replace(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        const FieldInfo& tpk = TargetKey(*a.rel);
        const FieldInfo& fk = RefField(a.rel->target(), a.rel->foreign_key);
        std::string text;
        Ident(text, ex.context(), fk.column);
        text.append(" = ? AND ");
        Ident(text, ex.context(), tpk.column);
        text.append(" NOT IN ?");
        std::vector<Arg> args;
        args.emplace_back(a.owner_values[0]);
        args.emplace_back(List{keys});
        SetChildKeys(a, ex, Value{}, Cond::Raw(std::move(text), std::move(args)));
        SetChildKeys(a, ex, a.owner_values[0], InCond(ex.context(), tpk.column, keys));
    }
    void Delete(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        // The owner condition is needed beside the key list: without it, a key naming another
        // owner's child would unlink that child too. Rows are kept and lose only their foreign
        // key.
        Cond c = OwnersChildren(a, ex);
        c.And(InCond(ex.context(), TargetKey(*a.rel).column, keys));
        SetChildKeys(a, ex, Value{}, c);
    }
    void Clear(const AssocState& a, Executor& ex) const override {
        SetChildKeys(a, ex, Value{}, OwnersChildren(a, ex));
    }

    bool WrittenWithOwner() const override { return true; }
    // Points each child at the owner: stored children are updated, new ones created.
    void WriteWithOwner(Executor& ex, const RecordInfo& owner, const RelationInfo& rel, void* obj) const override {
        const RecordInfo& target = rel.target();
        const FieldInfo& own = RefField(owner, rel.references);
        const FieldInfo& fk = RefField(target, rel.foreign_key);
        const FieldInfo& tpk = PrimaryOf(target, "has-many");
        const Value owner_key = own.get(obj);
        std::vector<void*> fresh;
        for (std::size_t i = 0; i < rel.size(obj); ++i) {
            void* child = rel.at_mut(obj, i);
            // The key is set on the object in either case, so a new child is inserted with it and
            // a stored one agrees with its row. Coerce comes first because `set` expects the value
            // form of the child's own field, which may differ from the owner's, such as signed
            // against unsigned.
            fk.set(child, Coerce(fk, owner_key));
            const Value ck = tpk.get(child);
            if (RecordInfo::IsZero(tpk, ck)) {
                fresh.push_back(child);
            } else {
                // Of a stored child, this writes the link and the update time only. Other changes
                // made to the child object are not sent to the database.
                SetColumn(ex, target, EqCond(ex.context(), tpk.column, ck), fk.column, owner_key);
            }
        }
        // New children are gathered and created in one call after the loop. The pointers lead into
        // the owner's own list, so that list must not grow or move in the meantime.
        if (!fresh.empty()) Create(ex, target, fresh, true);
    }

private:
    static Cond OwnersChildren(const AssocState& a, Executor& ex) {
        return EqCond(ex.context(), RefField(a.rel->target(), a.rel->foreign_key).column, a.owner_values[0]);
    }
    // Points the foreign key of the targets matching `where` at `value` (NULL to unlink).
    static void SetChildKeys(const AssocState& a, Executor& ex, const Value& value, const Cond& where) {
        const RecordInfo& target = a.rel->target();
        SetColumn(ex, target, where, RefField(target, a.rel->foreign_key).column, value);
    }
};

// Rows of a join table link owner keys to target keys.
class ManyToMany final : public RelationStrategy {
public:
    // Works in two stages: read the join rows to learn which owner keys each target belongs to,
    // then load each target once and copy it to all its owners. Join rows (1,10), (1,11), (2,10)
    // give links 10 -> 1, 2 and 11 -> 1, and the targets to load are 10 and 11. An owner's list
    // follows the order of the loaded targets, not that of the join rows.
    void Preload(const QueryState& q, const RelationInfo& rel, const std::vector<void*>& owners,
                 const std::vector<std::string>& nested) const override {
        const RecordInfo& target = rel.target();
        const FieldInfo& own = RefField(*q.info, rel.references);
        const FieldInfo& other = RefField(target, rel.target_ref);
        Objects loaded(target);
        const auto owners_by_key = EmptiedByKey(rel, own, owners);
        const std::vector<Value> keys = DistinctKeys(own, owners, false);
        // Join rows: which targets each owner key links to.
        std::unordered_map<std::string, std::vector<std::string>> links;  // target key -> owner keys
        std::vector<Value> targets;
        std::unordered_set<std::string> seen_targets;
        for (std::size_t start = 0; start < keys.size(); start += kMaxInList) {
            const std::size_t end = std::min(keys.size(), start + kMaxInList);
            Statement st = SelectJoinRows(q.ctx, rel, true);
            st.sql.append(" IN ");
            std::vector<Arg> args;
            args.emplace_back(List{std::vector<Value>(keys.begin() + start, keys.begin() + end)});
            AppendExpanded(st, "?", args);
            Rows rows = q.exec->QueryStatement(st);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // Read with the kinds of the columns they refer to: a join table may hold ids as text.
                Value ok = CellValue(rows, r, 0, own.kind, own.bits, rel.join_own);
                Value tk = CellValue(rows, r, 1, other.kind, other.bits, rel.join_other);
                // A join row with a NULL target key links to nothing, so it must not enter the
                // list of keys to load.
                if (std::holds_alternative<std::monostate>(tk)) continue;
                const std::string tks = KeyText(tk);
                links[tks].push_back(KeyText(ok));
                if (seen_targets.insert(tks).second) targets.push_back(std::move(tk));
            }
        }
        // The kinds of the two fields used to read the join rows pay off from here on: these
        // values are bound against the target's column, and their text has to equal that of the
        // keys read from the loaded objects.
        if (!targets.empty()) LoadWhereIn(q, target, other.column, targets, loaded);
        detail::Preload(TargetQuery(q, target), loaded.items, nested);
        for (void* t : loaded.items) {
            auto it = links.find(KeyText(other.get(t)));
            if (it == links.end()) continue;
            for (const auto& ok : it->second) {
                auto ow = owners_by_key.find(ok);
                if (ow == owners_by_key.end()) continue;
                for (void* o : ow->second) rel.push_copy(o, t);
            }
        }
    }

    std::vector<Value> OwnerValues(const RecordInfo& owner, const RelationInfo& rel, const void* obj) const override {
        return {RefField(owner, rel.references).get(obj)};
    }
    // Builds "<target key> IN (SELECT <join_other> FROM <join table> WHERE <join_own> = ?)". A
    // subquery rather than a join keeps the select's columns those of the target alone, and a
    // target counts once even if several join rows name it.
    void LinkedOnly(const AssocState& a, QueryState& t) const override {
        const FieldInfo& other = RefField(*t.info, a.rel->target_ref);
        std::string text;
        Ident(text, t.ctx, other.column);
        text.append(" IN (");
        text.append(SelectJoinRows(t.ctx, *a.rel, false).sql);
        text.append(" = ?)");
        std::vector<Arg> args;
        args.emplace_back(a.owner_values[0]);
        AddWhere(t, Cond::Raw(std::move(text), std::move(args)), false);
    }
    const FieldInfo& TargetKey(const RelationInfo& rel) const override {
        return RefField(rel.target(), rel.target_ref);
    }
    void Append(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        AppendJoinRows(ex, *a.rel, a.owner_values[0], keys);
    }
    // Rows for targets outside `keys` go first, then the missing ones are added. With 1, 2 linked
    // and `keys` 2, 3, row 1 is deleted, row 2 is left untouched and row 3 is inserted.
    void Replace(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        DeleteJoinRows(a, ex, &keys, nullptr);
        AppendJoinRows(ex, *a.rel, a.owner_values[0], keys);
    }
    void Delete(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const override {
        DeleteJoinRows(a, ex, nullptr, &keys);
    }
    void Clear(const AssocState& a, Executor& ex) const override { DeleteJoinRows(a, ex, nullptr, nullptr); }

    bool WrittenWithOwner() const override { return true; }
    // Adds the join rows that are missing for the targets the owner holds.
    void WriteWithOwner(Executor& ex, const RecordInfo& owner, const RelationInfo& rel, void* obj) const override {
        // Writes links only: the target records are neither created nor updated, so their keys
        // must be set already. Links stored earlier for targets the owner object does not hold are
        // kept.
        const FieldInfo& own = RefField(owner, rel.references);
        const FieldInfo& other = TargetKey(rel);
        std::vector<Value> keys;
        for (std::size_t i = 0; i < rel.size(obj); ++i) keys.push_back(other.get(rel.at(obj, i)));
        AppendJoinRows(ex, rel, own.get(obj), keys);
    }
};

// Carried in JSON only: nothing to load or link.
class Nested final : public RelationStrategy {
public:
    void Preload(const QueryState&, const RelationInfo& rel, const std::vector<void*>&,
                 const std::vector<std::string>&) const override {
        throw Error("relation " + rel.name + " is not stored and cannot be preloaded");
    }
    std::vector<Value> OwnerValues(const RecordInfo&, const RelationInfo& rel, const void*) const override {
        throw Error("relation " + rel.name + " is not stored");
    }
    // Unreachable: an association of a nested relation is refused by OwnerValues.
    void LinkedOnly(const AssocState& a, QueryState&) const override { Refuse(a); }
    const FieldInfo& TargetKey(const RelationInfo& rel) const override {
        throw Error("relation " + rel.name + " is not stored");
    }
    void Append(const AssocState& a, Executor&, const std::vector<Value>&) const override { Refuse(a); }
    void Replace(const AssocState& a, Executor&, const std::vector<Value>&) const override { Refuse(a); }
    void Delete(const AssocState& a, Executor&, const std::vector<Value>&) const override { Refuse(a); }
    void Clear(const AssocState& a, Executor&) const override { Refuse(a); }

private:
    [[noreturn]] static void Refuse(const AssocState& a) { throw Error("relation " + a.rel->name + " is not stored"); }
};

// A query of the association's targets, limited to those linked to its owner.
QueryState LinkedTargets(const AssocState& a) {
    // The target's query starts empty, so conditions set on the owner's query do not carry over.
    // `info` and `ctx` must be set before LinkedOnly, which looks up target fields and quotes
    // names through them.
    QueryState t;
    t.info = &a.rel->target();
    t.exec = a.exec;
    t.ctx = a.exec->context();
    a.strategy->LinkedOnly(a, t);
    return t;
}

// Linking by key needs stored targets: a zero key would silently link nothing.
void RequireKeys(const AssocState& a, const std::vector<Value>& keys) {
    // Which field counts as the key depends on the relation kind: the primary key for has-many,
    // the referenced column for the other two. The check runs before the first write, so one bad
    // key in the list stops the whole call with nothing changed.
    const FieldInfo& key = a.strategy->TargetKey(*a.rel);
    for (const auto& k : keys)
        if (RecordInfo::IsZero(key, k))
            throw Error("association " + a.rel->name + ": a record without its key cannot be linked (create it first)");
}

}  // namespace

// The strategies hold no data, so one constant object of each serves all callers, and the returned
// reference can be kept, as AssocState does with its pointer. Nested leaves the switch and shares
// the final return with values outside the enum.
const RelationStrategy& StrategyOf(RelationKind kind) {
    static const BelongsTo belongs_to;
    static const HasMany has_many;
    static const ManyToMany many_to_many;
    static const Nested nested;
    switch (kind) {
        case RelationKind::BelongsTo:
            return belongs_to;
        case RelationKind::HasMany:
            return has_many;
        case RelationKind::ManyToMany:
            return many_to_many;
        case RelationKind::Nested:
            break;
    }
    return nested;
}

void Preload(const QueryState& q, const std::vector<void*>& owners, const std::vector<std::string>& paths) {
    if (owners.empty() || paths.empty()) return;
    // Paths are grouped by their first part so that each relation is loaded once. "Roles.Menus",
    // "Roles" and "Dept" become Roles with [Menus] and Dept with []. A vector keeps the order of
    // first mention. Only the first dot splits: "A.B.C" passes "B.C" on to the next level.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& p : paths) {
        const auto dot = p.find('.');
        std::string head = p.substr(0, dot);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == head; });
        if (it == groups.end()) {
            groups.push_back({head, {}});
            it = groups.end() - 1;
        }
        if (dot != std::string::npos) it->second.push_back(p.substr(dot + 1));
    }
    for (const auto& [name, nested] : groups) {
        const RelationInfo* rel = q.info->FindRelation(name);
        if (!rel) throw Error("record " + q.info->record_name + " has no relation " + name);
        StrategyOf(rel->kind).Preload(q, *rel, owners, nested);
    }
}

// Tells whether saving these objects involves relation rows as well. One non-empty relation on one
// object is enough; belongs-to has no part in it, as its link is a column of the owner itself.
bool HasAssociations(const RecordInfo& info, const std::vector<void*>& objs) {
    for (const RelationInfo& rel : info.relations) {
        if (!StrategyOf(rel.kind).WrittenWithOwner()) continue;
        for (void* o : objs)
            if (rel.present(o) && rel.size(o) > 0) return true;
    }
    return false;
}

// Absent and empty relations are skipped, so an empty list on the object leaves the stored links
// alone and does not clear them.
void SaveAssociations(Executor& ex, const RecordInfo& info, void* obj) {
    for (const RelationInfo& rel : info.relations) {
        const RelationStrategy& strategy = StrategyOf(rel.kind);
        if (!strategy.WrittenWithOwner() || !rel.present(obj) || rel.size(obj) == 0) continue;
        strategy.WriteWithOwner(ex, info, rel, obj);
    }
}

// --- associations -------------------------------------------------------------------------------------------------

AssocState MakeAssoc(const QueryState& q, std::string_view name, const void* owner, const RecordInfo& target) {
    RequireExec(q);
    const RelationInfo* rel = q.info->FindRelation(name);
    if (!rel) throw Error("record " + q.info->record_name + " has no relation " + std::string(name));
    // Comparing addresses is enough, because Info keeps a single description per record type for
    // the life of the process.
    if (&rel->target() != &target) throw Error("relation " + rel->name + " holds another record type");
    AssocState a;
    a.strategy = &StrategyOf(rel->kind);
    a.exec = q.exec;
    a.owner = q.info;
    a.rel = rel;
    // A nested relation is refused here with an exception, so no AssocState for one ever reaches
    // the functions below.
    a.owner_values = a.strategy->OwnerValues(*q.info, *rel, owner);
    return a;
}

// The caller decides where rows go: `emplace` is called once per row and must return a new object
// of the target type for ScanRow to fill. The result is the number of rows read.
std::size_t AssocLoad(const AssocState& a, const std::function<void*()>& emplace) {
    QueryState t = LinkedTargets(a);
    Rows rows = a.exec->QueryStatement(BuildSelect(t, Pick::All));
    const auto cols = FieldsOfSelect(t);
    for (std::size_t r = 0; r < rows.size(); ++r) ScanRow(*t.info, cols, rows, r, emplace());
    return rows.size();
}

std::int64_t AssocCount(const AssocState& a) { return Count(LinkedTargets(a)); }

Value AssocKeyOf(const AssocState& a, const void* item) { return a.strategy->TargetKey(*a.rel).get(item); }

void AssocAppend(const AssocState& a, const std::vector<Value>& keys) {
    if (keys.empty()) return;
    RequireKeys(a, keys);
    // The key check stays outside Atomically, so a rejected list never starts the write. Inside,
    // the strategy must use the `ex` it is given and not a.exec, or its statements would run
    // outside that unit.
    Atomically(*a.exec, [&](Executor& ex) { a.strategy->Append(a, ex, keys); });
}

void AssocReplace(const AssocState& a, const std::vector<Value>& keys) {
    // Replacing with nothing means unlinking everything. It takes its own route because the
    // strategies' Replace relies on at least one key, for front() or for a NOT IN list.
    if (keys.empty()) {
        AssocClear(a);
        return;
    }
    RequireKeys(a, keys);
    Atomically(*a.exec, [&](Executor& ex) { a.strategy->Replace(a, ex, keys); });
}

// Each strategy's Delete sends at most one statement, so it runs on the executor directly, as
// AssocClear does. Zero keys are not refused, unlike when linking. In all kinds the target records
// survive and only the link goes.
void AssocDelete(const AssocState& a, const std::vector<Value>& keys) {
    if (keys.empty()) return;
    a.strategy->Delete(a, *a.exec, keys);
}

void AssocClear(const AssocState& a) { a.strategy->Clear(a, *a.exec); }

}  // namespace sql::detail
