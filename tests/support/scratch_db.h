#pragma once
// Fresh databases on the MariaDB and PostgreSQL servers of scripts/services, reached with the vendors' own client
// libraries so that what the server created is read back independently of its SQL layer.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sql {
class Database;
}

namespace dbtest {

enum class Kind { MySQL, Postgres };

// Keys of a configuration database block with the YAML text of their values; a later key replaces an earlier one.
using Fields = std::vector<std::pair<std::string, std::string>>;

// A database made for one test and dropped at its end.
class ScratchDb {
public:
    explicit ScratchDb(Kind kind);
    // Only a fresh name, for a test in which the server under test creates the database; dropped at the end all the
    // same.
    struct NameOnly {};
    ScratchDb(Kind kind, NameOnly);
    ~ScratchDb();
    // Whether the database exists on its server.
    bool Exists() const;
    ScratchDb(const ScratchDb&) = delete;
    ScratchDb& operator=(const ScratchDb&) = delete;

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }

    // A handle of the server's own SQL layer on this database (default naming, no table prefix).
    std::shared_ptr<sql::Database> Open() const;

    // Runs statements inside this database; throws std::runtime_error with the server's text.
    void Exec(const std::string& sql) const;
    // The first column of every row (NULL as ""), run inside this database.
    std::vector<std::string> Column(const std::string& sql) const;

    // The configuration block of this database as a YAML flow mapping, with `extra` keys set over it.
    std::string Block(const Fields& extra = {}) const;
    // An enabled db-list entry for this database.
    std::string Entry(const std::string& alias, const Fields& extra = {}) const;

    // Column names of a table in declaration order; empty when the table does not exist.
    std::vector<std::string> Columns(const std::string& table) const;
    bool HasTable(const std::string& table) const;
    // Names of the columns that some index of the table covers.
    std::vector<std::string> IndexedColumns(const std::string& table) const;
    // MySQL only: the storage engine of a table.
    std::string Engine(const std::string& table) const;
    // Sessions connected to this database, counted from an administrative connection.
    int Sessions() const;

private:
    Kind kind_;
    std::string name_;
};

// A db-list entry of `type` aimed at a port where nothing listens.
std::string UnreachableEntry(const std::string& type, const std::string& alias, const Fields& extra = {});

// Joins fields into a YAML flow mapping.
std::string FlowMap(const Fields& fields);

}  // namespace dbtest
