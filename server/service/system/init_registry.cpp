/*
 * Holds the process-wide list of initializers and the set of their names, both guarded by one
 * mutex, and reads typed values out of the initialisation context. Registering fills both
 * containers, sorting hands out an ordered copy and clearing empties both. The context readers use
 * only the map they are given and need no lock.
 */
#include "service/system/init_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "runtime/facilities.h"

namespace service::system {

namespace {
std::mutex g_mu;
std::vector<OrderedInitializer> g_list;
std::set<std::string> g_names;
}  // namespace

std::string InitText(const InitContext& ctx, std::string_view key) {
    auto at = ctx.find(kInitEnvKey);
    // The pointer form of any_cast gives null on a type mismatch instead of throwing. The type
    // must match exactly: an entry stored as a non-const pointer is not recognised and the key
    // comes back untranslated.
    const auto* env = at == ctx.end() ? nullptr : std::any_cast<const runtime::Facilities*>(&at->second);
    if (!env || !*env) return std::string(key);
    auto it = ctx.find(kInitLanguageKey);
    if (it != ctx.end())
        if (const auto* language = std::any_cast<std::string>(&it->second)) return (*env)->TranslateIn(*language, key);
    return (*env)->Translate(key);
}

std::shared_ptr<sql::Database> InitDb(const InitContext& ctx) {
    auto it = ctx.find("db");
    if (it == ctx.end()) return nullptr;
    auto* db = std::any_cast<std::shared_ptr<sql::Database>>(&it->second);
    return db ? *db : nullptr;
}

void RegisterInit(int order, std::shared_ptr<SubInitializer> initializer) {
    std::lock_guard lock(g_mu);
    std::string name = initializer->InitializerName();
    if (!g_names.insert(name).second) {
        std::fprintf(stderr, "Name conflict on %s\n", name.c_str());
        std::exit(1);
    }
    g_list.push_back({order, std::move(initializer)});
}

std::vector<OrderedInitializer> SortedInitializers() {
    std::lock_guard lock(g_mu);
    auto sorted = g_list;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OrderedInitializer& a, const OrderedInitializer& b) { return a.order < b.order; });
    return sorted;
}

void ClearInitializers() {
    std::lock_guard lock(g_mu);
    g_list.clear();
    // The names go together with the list; a name left behind would make a later registration
    // under it end the process.
    g_names = {};
}

}  // namespace service::system
