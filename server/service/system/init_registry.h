#pragma once
// The database-initialisation registry: table groups register an initializer with an order number; the
// initialisation flow runs them in ascending order (equal numbers keep registration order).
#include <any>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sql {
class Database;
}

namespace service::system {

// Values the initialisation steps hand to each other ("db", "dbtype", "config", seeded rows, ...).
using InitContext = std::map<std::string, std::any>;

// "missing db in context", "missing dependent value in context", "db type mismatch", ...
class InitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SubInitializer {
public:
    virtual ~SubInitializer() = default;
    virtual std::string InitializerName() const = 0;
    // Creates or updates the group's tables; throws InitError or the database's error.
    virtual InitContext MigrateTable(InitContext ctx) = 0;
    virtual bool TableCreated(const InitContext& ctx) = 0;
    virtual InitContext InitializeData(InitContext ctx) = 0;
    virtual bool DataInserted(const InitContext& ctx) = 0;
};

struct OrderedInitializer {
    int order = 0;
    std::shared_ptr<SubInitializer> initializer;
};

// The context entry under which the flow keeps the language of the request that started it.
inline constexpr const char* kInitLanguageKey = "language";
// The context entry that holds the facilities (a `const runtime::Facilities*`) whose catalogue translates seed texts;
// without it a key stands as it is.
inline constexpr const char* kInitEnvKey = "env";

// The text of a message key in the language of the initialisation (the current language when the context names
// none): seed rows hold texts in the language of the operator who started the set-up.
std::string InitText(const InitContext& ctx, std::string_view key);

// The primary handle under "db", or null when the context has none (the caller then fails with
// "missing db in context").
std::shared_ptr<sql::Database> InitDb(const InitContext& ctx);

// Appends the initializer; a name registered twice ends the process with "Name conflict on <name>".
void RegisterInit(int order, std::shared_ptr<SubInitializer> initializer);

// The registered initializers sorted by order (stable).
std::vector<OrderedInitializer> SortedInitializers();

// Empties the registry (after a successful initialisation: a second one has nothing left to run).
void ClearInitializers();

}  // namespace service::system
