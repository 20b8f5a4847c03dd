#pragma once
// The console's database handles: the primary one (absent until set up, or while it cannot be opened) and the
// further ones of `db-list` by alias.
#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>

namespace sql {
class Database;
}

namespace runtime {

// Thrown where work cannot go on without a database handle; the HTTP layer's recovery step ends the request
// with 500.
class DbNoInit : public std::runtime_error {
public:
    DbNoInit() : std::runtime_error("db no init") {}
};

class Databases {
public:
    using Map = std::map<std::string, std::shared_ptr<sql::Database>>;  // a value may be null

    Databases() = default;
    Databases(const Databases&) = delete;
    Databases& operator=(const Databases&) = delete;

    std::shared_ptr<sql::Database> Primary() const;  // may be null
    // The primary handle for work that cannot go on without it: throws DbNoInit when there is none.
    std::shared_ptr<sql::Database> RequirePrimary() const;
    void SetPrimary(std::shared_ptr<sql::Database> db);

    // Replaces the list (start-up only).
    void SetList(Map list);
    // The handle for an alias, or null when the alias is unknown or has no handle. Never throws.
    std::shared_ptr<sql::Database> ByAlias(const std::string& alias) const;
    // The handle for an alias; throws DbNoInit when the alias is unknown or has no handle. Handles in the list
    // live until exit.
    sql::Database& RequireAlias(const std::string& alias) const;

private:
    std::atomic<std::shared_ptr<sql::Database>> primary_;
    mutable std::shared_mutex list_mu_;
    Map list_;
};

}  // namespace runtime
