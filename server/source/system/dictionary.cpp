/*
 * Fills the dictionary table from a fixed list of six rows, turning text keys into localized names
 * and descriptions. The inserted rows go into the context under the initializer's name, where the
 * entries' step picks them up by position and reads their ids.
 */
#include "source/system/dictionary.h"

#include <vector>

#include "model/system/sys_dictionary.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"

namespace source::system {

namespace {

using model::system::SysDictionary;

// The two keys are looked up through InitText, while type is stored as it stands. The last three
// rows use one key for both name and description.
struct DictRow {
    const char* name_key;
    const char* type;
    const char* desc_key;
};

// In insertion order; the entries' initializer fills them in this order.
constexpr DictRow kDictionaries[] = {
    {"system.dictionary.gender", "gender", "system.dictionary.genderDict"},
    {"system.dictionary.intType", "int", "system.dictionary.intTypeDict"},
    {"system.dictionary.timeDateType", "time.Time", "system.dictionary.timeDateTypeDict"},
    {"system.dictionary.floatType", "float64", "system.dictionary.floatType"},
    {"system.dictionary.stringType", "string", "system.dictionary.stringType"},
    {"system.dictionary.boolType", "bool", "system.dictionary.boolType"},
};

}  // namespace

InitContext InitDictionary::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<SysDictionary>(*db);
    return ctx;
}

bool InitDictionary::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<SysDictionary>(*db);
}

InitContext InitDictionary::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    std::vector<SysDictionary> dictionaries;
    for (const DictRow& r : kDictionaries) {
        SysDictionary d;
        d.Name = service::system::InitText(ctx, r.name_key);
        d.Type = r.type;
        d.Status = true;
        d.Desc = service::system::InitText(ctx, r.desc_key);
        dictionaries.push_back(std::move(d));
    }
    try {
        db->Model<SysDictionary>().Create(dictionaries);
    } catch (const std::exception& e) {
        throw Wrap(InitializerName() + " general.tabelDataInitFail", e);
    }
    // Set only after a successful insert: InitDictionaryDetail copies each row's ID into its
    // entries.
    ctx[InitializerName()] = std::move(dictionaries);
    return ctx;
}

// The marker is the last row of kDictionaries, found by type, which is a fixed string, whereas
// Name comes from InitText.
bool InitDictionary::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsInserted, [](sql::Database& db) {
        db.Model<SysDictionary>().Where("type = ?", "bool").First();
        return true;
    });
}

}  // namespace source::system
