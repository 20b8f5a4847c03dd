#pragma once
// What each relation kind does in the SQL layer: preloading, the owner values an association keeps, the
// condition that finds the linked records, linking and unlinking, and writing what a new owner holds. One
// strategy per kind (BelongsTo, HasMany, ManyToMany, Nested), chosen once by StrategyOf. Internal to the
// query code.
#include <string>
#include <vector>

#include "platform/sql/query.h"

namespace sql::detail {

class RelationStrategy {
public:
    virtual ~RelationStrategy() = default;

    // Fills `rel` of `owners` (objects of q.info) with their related records, then the `nested` paths of those.
    virtual void Preload(const QueryState& q, const record::RelationInfo& rel, const std::vector<void*>& owners,
                         const std::vector<std::string>& nested) const = 0;

    // The owner's values the association needs (AssocState::owner_values).
    virtual std::vector<Value> OwnerValues(const record::RecordInfo& owner, const record::RelationInfo& rel,
                                           const void* obj) const = 0;
    // Restricts `t`, a query of the target, to the records linked to the association's owner.
    virtual void LinkedOnly(const AssocState& a, QueryState& t) const = 0;
    // The target's field whose values Append, Replace and Delete take.
    virtual const record::FieldInfo& TargetKey(const record::RelationInfo& rel) const = 0;
    virtual void Append(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const = 0;
    virtual void Replace(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const = 0;
    virtual void Delete(const AssocState& a, Executor& ex, const std::vector<Value>& keys) const = 0;
    virtual void Clear(const AssocState& a, Executor& ex) const = 0;

    // Whether Create writes the records an owner holds in this relation, and writing them after its insert.
    virtual bool WrittenWithOwner() const { return false; }
    virtual void WriteWithOwner(Executor& ex, const record::RecordInfo& owner, const record::RelationInfo& rel,
                                void* obj) const {}
};

const RelationStrategy& StrategyOf(record::RelationKind kind);

// Loads the relations named by `paths` into `owners` (objects of q.info); "A.B" also loads B of the loaded A.
void Preload(const QueryState& q, const std::vector<void*>& owners, const std::vector<std::string>& paths);
// Whether any of `objs` holds records that Create writes with it.
bool HasAssociations(const record::RecordInfo& info, const std::vector<void*>& objs);
// Writes the records `obj` holds in relations written with their owner (after the owner's insert).
void SaveAssociations(Executor& ex, const record::RecordInfo& info, void* obj);

}  // namespace sql::detail
