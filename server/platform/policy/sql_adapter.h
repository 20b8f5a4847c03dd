#pragma once
// Access rules in one SQL table (MySQL/MariaDB or PostgreSQL): columns id (unsigned auto-increment key), ptype,
// v0 ... v5 (varchar 100), v6, v7 (varchar 25), and the unique index "idx_" + table over (ptype, v0 ... v7), so a
// rule is stored at most once. The engine's rules have ptype "p"; rows of other types are neither read nor
// touched. Unused fields are stored as empty texts.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/policy/adapter.h"

namespace sql {
class Database;
class Executor;
struct Statement;
}  // namespace sql

namespace policy {

class SqlAdapter final : public Adapter {
public:
    // The longest text, in characters, each of v0 ... v7 holds.
    static constexpr std::array<std::size_t, kMaxRuleFields> kFieldChars = {100, 100, 100, 100, 100, 100, 25, 25};

    // Creates the table and its index when missing; throws sql::Error when that fails.
    SqlAdapter(std::shared_ptr<sql::Database> db, std::string table);

    // Creates `table` with its unique index when missing (the index alone when only it is missing).
    static void EnsureTable(sql::Executor& db, const std::string& table);

    std::vector<Rule> LoadPolicy() override;
    // One transaction. Refused: an empty batch, a field longer than its column, a rule the unique index rejects.
    void AddPolicies(const std::vector<Rule>& rules) override;
    std::size_t RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) override;
    // One transaction: the matching rows go and the new rules are written, or neither happens.
    void ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                               const std::vector<Rule>& rules) override;

    const std::string& table() const { return table_; }

private:
    // Refused: an empty batch, a rule with too many fields, a field longer than its column.
    static void CheckBatch(const std::vector<Rule>& rules);
    void InsertRules(sql::Executor& tx, const std::vector<Rule>& rules) const;
    // Null when the filter names a field no stored rule has (nothing matches).
    std::optional<sql::Statement> DeleteStatement(const sql::Executor& db, std::size_t field_index,
                                                  const std::vector<std::string>& values) const;

    std::shared_ptr<sql::Database> db_;
    std::string table_;
};

}  // namespace policy
