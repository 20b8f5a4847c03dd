/*
 * Stores access rules as rows of one SQL table and reads them back in the order of their ids. The
 * constructor makes sure that the table and its unique index exist before any other method runs.
 * Both writing paths check the whole batch before they open a transaction, then share the code
 * that inserts rows in chunks; removal and replacement share the code that builds the DELETE. A
 * unique-key violation surfaces as Refused, while other SQL errors pass through unchanged.
 */
#include "platform/policy/sql_adapter.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/naming.h"

namespace policy {

namespace {

// The position in this list is the field's position in a Rule and in kFieldChars; all three must
// stay aligned.
constexpr const char* kColumns[kMaxRuleFields] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"};
constexpr const char* kRuleType = "p";
// Rows per INSERT statement: 9 parameters each, well under the servers' parameter limits.
constexpr std::size_t kRowsPerInsert = 500;

bool IsMySQL(const sql::Executor& db) { return db.dialect() == sql::Dialect::MySQL; }

// Creation and the existence check must use the same name, otherwise the index would be created
// again at each start.
std::string IndexName(const std::string& table) { return "idx_" + table; }

// Characters of UTF-8 text (varchar sizes count characters on both servers).
std::size_t Chars(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, and only C3
    // counts, giving 1.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The order is ptype, then v0 to v7. LoadPolicy reads by position and InsertRules binds by
// position, so a change here must be made in both.
std::string ColumnList(const sql::Executor& db) {
    std::string out = db.Ident("ptype");
    for (const char* c : kColumns) out.append(",").append(db.Ident(c));
    return out;
}

// The lookup is confined to the current database or schema, so a table of the same name elsewhere
// does not count. MySQL lists one row per indexed column, which is why the test is for more than 0
// and not for exactly 1.
bool HasIndex(sql::Executor& db, const std::string& table, const std::string& index) {
    sql::Rows rows = IsMySQL(db)
                         ? db.Raw(
                               "SELECT count(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                               "table_name = ? AND index_name = ?",
                               table, index)
                         : db.Raw(
                               "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = ? "
                               "AND indexname = ?",
                               table, index);
    return !rows.empty() && rows.i64(0, 0).value_or(0) > 0;
}

// A unique-key violation: the store refuses the rule rather than failing.
bool IsDuplicateKey(const sql::Error& e) { return e.sqlstate() == "23000" || e.sqlstate() == "23505"; }

}  // namespace

SqlAdapter::SqlAdapter(std::shared_ptr<sql::Database> db, std::string table)
    : db_(std::move(db)), table_(std::move(table)) {
    // Must come before the next line, which dereferences the pointer.
    if (!db_) throw sql::Error("policy store: no database");
    EnsureTable(*db_, table_);
}

void SqlAdapter::EnsureTable(sql::Executor& db, const std::string& table) {
    const bool my = IsMySQL(db);
    const std::string index = IndexName(table);
    auto index_columns = [&] { return "(" + ColumnList(db) + ")"; };
    if (!sql::HasTable(db, table)) {
        std::string ddl = "CREATE TABLE IF NOT EXISTS " + db.Ident(table) + " (";
        ddl.append(db.Ident("id")).append(my ? " bigint unsigned NOT NULL AUTO_INCREMENT" : " bigserial NOT NULL");
        ddl.append(",").append(db.Ident("ptype")).append(" varchar(100)");
        for (std::size_t i = 0; i < kMaxRuleFields; ++i)
            ddl.append(",").append(db.Ident(kColumns[i])).append(" varchar(" + std::to_string(kFieldChars[i]) + ")");
        ddl.append(",PRIMARY KEY (").append(db.Ident("id")).append(")");
        if (my) {
            // index_columns() brings its own parentheses; the last ")" closes the CREATE TABLE
            // list.
            ddl.append(",UNIQUE INDEX ").append(db.Ident(index)).append(" ").append(index_columns()).append(")");
            std::string options = db.context().options ? db.context().options->table_options : std::string();
            // The lower-case copy serves only the search; the options go into the statement as
            // configured. "ENGINE=InnoDB" becomes "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4", while
            // options that already name a charset stay as they are.
            std::string lower = options;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower.find("charset") == std::string::npos)
                options.append(options.empty() ? "" : " ").append("DEFAULT CHARSET=utf8mb4");
            ddl.append(" ").append(options);
        } else {
            ddl.append(")");
        }
        db.Exec(ddl);
    }
    // Reached for new and existing tables alike. On PostgreSQL this is where a new table gets its
    // index; on MySQL the CREATE TABLE above has already made it, so this mostly serves tables
    // found without one.
    if (!HasIndex(db, table, index)) {
        try {
            db.Exec("CREATE UNIQUE INDEX " + db.Ident(index) + " ON " + db.Ident(table) + " " + index_columns());
        } catch (const sql::Error&) {
            if (!HasIndex(db, table, index)) throw;  // another process created it meanwhile
        }
    }
}

std::vector<Rule> SqlAdapter::LoadPolicy() {
    sql::Rows rows = db_->Raw("SELECT " + ColumnList(*db_) + " FROM " + db_->Ident(table_) + " WHERE " +
                                  db_->Ident("ptype") + " = ? ORDER BY " + db_->Ident("id"),
                              kRuleType);
    std::vector<Rule> out;
    out.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Rule rule;
        // Column 0 of the result is ptype, hence c + 1. A NULL field reads as an empty text, the
        // same as an unused one.
        for (std::size_t c = 0; c < kMaxRuleFields; ++c) rule.push_back(rows.text(r, c + 1).value_or(""));
        out.push_back(TrimRule(std::move(rule)));
    }
    return out;
}

void SqlAdapter::AddPolicies(const std::vector<Rule>& rules) {
    CheckBatch(rules);
    try {
        // One transaction spans all the INSERT statements: with 600 rules, a duplicate in the
        // second statement also undoes the first 500 rows.
        db_->Transaction([&](sql::Tx& tx) { InsertRules(tx, rules); });
    } catch (const sql::Error& e) {
        if (IsDuplicateKey(e)) throw Refused(e.what());
        throw;
    }
}

// values[i] is compared with column field_index + i. A filter that reaches past the last column
// matches nothing, so no statement is sent and 0 is returned.
std::size_t SqlAdapter::RemoveFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values) {
    auto st = DeleteStatement(*db_, field_index, values);
    return st ? db_->ExecStatement(*st).affected_rows : 0;
}

void SqlAdapter::ReplaceFilteredPolicy(std::size_t field_index, const std::vector<std::string>& values,
                                       const std::vector<Rule>& rules) {
    // An empty list of new rules is refused before anything is deleted, so this method cannot
    // serve as a plain removal.
    CheckBatch(rules);
    auto st = DeleteStatement(*db_, field_index, values);
    try {
        // The removal and the new rules commit together: any failure rolls both back.
        db_->Transaction([&](sql::Tx& tx) {
            // The removal must run first: a new rule equal to one of the rows being replaced would
            // otherwise violate the unique index. Without a statement nothing matches the filter,
            // and the new rules are simply added.
            if (st) tx.ExecStatement(*st);
            InsertRules(tx, rules);
        });
    } catch (const sql::Error& e) {
        if (IsDuplicateKey(e)) throw Refused(e.what());
        throw;
    }
}

void SqlAdapter::CheckBatch(const std::vector<Rule>& rules) {
    if (rules.empty()) throw Refused("empty batch");
    for (const Rule& rule : rules) {
        // This test also keeps the index into kFieldChars and kColumns in range in the loop below.
        if (rule.size() > kMaxRuleFields)
            throw Refused("a rule has more than " + std::to_string(kMaxRuleFields) + " fields");
        for (std::size_t i = 0; i < rule.size(); ++i)
            if (Chars(rule[i]) > kFieldChars[i])
                throw Refused(std::string(kColumns[i]) + " is longer than " + std::to_string(kFieldChars[i]) +
                              " characters");
    }
}

void SqlAdapter::InsertRules(sql::Executor& tx, const std::vector<Rule>& rules) const {
    const std::string head = "INSERT INTO " + tx.Ident(table_) + " (" + ColumnList(tx) + ") VALUES ";
    // For example, 1200 rules go out as three statements, with rows 0 to 499, 500 to 999 and 1000
    // to 1199; a full statement binds 500 * 9 = 4500 parameters.
    for (std::size_t from = 0; from < rules.size(); from += kRowsPerInsert) {
        const std::size_t to = std::min(rules.size(), from + kRowsPerInsert);
        sql::Statement st;
        st.sql = head;
        st.params.reserve((to - from) * (kMaxRuleFields + 1));
        for (std::size_t k = from; k < to; ++k) {
            st.sql.append(k == from ? "(?" : ",(?");
            st.params.emplace_back(std::string(kRuleType));
            for (std::size_t i = 0; i < kMaxRuleFields; ++i) {
                st.sql.append(",?");
                // Short rules are padded with empty texts and not NULL, because a unique index
                // treats NULLs as distinct and would let the same rule in twice.
                st.params.emplace_back(i < rules[k].size() ? rules[k][i] : std::string());
            }
            st.sql.push_back(')');
        }
        tx.ExecStatement(st);
    }
}

// An empty value means any content: field_index 1 with values {"", "read"} gives "ptype = ? AND v2
// = ?". If all the values are empty, only the ptype condition remains and every rule of type "p"
// is deleted.
std::optional<sql::Statement> SqlAdapter::DeleteStatement(const sql::Executor& db, std::size_t field_index,
                                                          const std::vector<std::string>& values) const {
    sql::Statement st;
    st.sql = "DELETE FROM " + db.Ident(table_) + " WHERE " + db.Ident("ptype") + " = ?";
    st.params.emplace_back(std::string(kRuleType));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Skipping comes before the range test, so empty values beyond the last column do no harm
        // to the filter.
        if (values[i].empty()) continue;
        if (field_index + i >= kMaxRuleFields) return std::nullopt;  // no stored rule has such a field
        st.sql.append(" AND ").append(db.Ident(kColumns[field_index + i])).append(" = ?");
        st.params.emplace_back(values[i]);
    }
    return st;
}

}  // namespace policy
