/*
 * Writes the entries of the seeded dictionaries. The dictionaries come from the context and are
 * paired with the entry lists by index, so both sides must keep the same order. The entries are
 * gathered in one vector and inserted together, then the vector is cut into one slice per
 * dictionary to set its association.
 */
#include "source/system/dictionary_detail.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/system/sys_dictionary.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"

namespace source::system {

namespace {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;

// With label_is_key set, label is a text key to look up, as for male and female; otherwise it is
// the label itself, such as bigint.
struct Entry {
    const char* label;
    bool label_is_key;
    std::int64_t value;  // the sort mark is the same number
};

// The entries of the seeded dictionaries, in the dictionaries' order.
const std::vector<std::vector<Entry>>& Entries() {
    // Built on the first call and shared by later ones. Values need not be consecutive: timestamp
    // has 5 right after datetime's 3.
    static const std::vector<std::vector<Entry>> entries = {
        {{"system.dictionary_detail.male", true, 1}, {"system.dictionary_detail.female", true, 2}},
        {{"smallint", false, 1}, {"mediumint", false, 2}, {"int", false, 3}, {"bigint", false, 4}},
        {{"date", false, 0}, {"time", false, 1}, {"year", false, 2}, {"datetime", false, 3}, {"timestamp", false, 5}},
        {{"float", false, 0}, {"double", false, 1}, {"decimal", false, 2}},
        {{"char", false, 0},
         {"varchar", false, 1},
         {"tinyblob", false, 2},
         {"tinytext", false, 3},
         {"text", false, 4},
         {"blob", false, 5},
         {"mediumblob", false, 6},
         {"mediumtext", false, 7},
         {"longblob", false, 8},
         {"longtext", false, 9}},
        {{"tinyint", false, 0}},
    };
    return entries;
}

}  // namespace

InitContext InitDictionaryDetail::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<SysDictionaryDetail>(*db);
    return ctx;
}

bool InitDictionaryDetail::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<SysDictionaryDetail>(*db);
}

InitContext InitDictionaryDetail::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    auto dictionaries = ContextValue<std::vector<SysDictionary>>(ctx, "sys_dictionaries");
    if (!dictionaries) throw MissingDependency("未找到 sys_dictionaries 表初始化数据");
    const std::string fail = InitializerName() + " general.tabelDataInitFail";

    // Entries are written in one insert with their dictionary already set; each dictionary's list is then made
    // exactly these entries.
    std::vector<SysDictionaryDetail> details;
    std::vector<std::size_t> first_of;  // index in `details` of each dictionary's first entry
    // Pairs only as far as both lists reach, so neither index can run past its end.
    const std::size_t n = std::min(dictionaries->size(), Entries().size());
    for (std::size_t i = 0; i < n; ++i) {
        first_of.push_back(details.size());
        for (const Entry& e : Entries()[i]) {
            SysDictionaryDetail d;
            d.Label = e.label_is_key ? service::system::InitText(ctx, e.label) : e.label;
            d.Value = e.value;
            d.Sort = e.value;
            d.Status = true;
            // Needs the id the dictionary got when it was inserted, so that step must have run
            // first.
            d.SysDictionaryID = static_cast<std::int64_t>((*dictionaries)[i].ID);
            details.push_back(std::move(d));
        }
    }
    // A closing bound, so that first_of[i + 1] exists for the last dictionary too. Lists of 2, 4,
    // 5, 3, 10 and 1 entries give 0, 2, 6, 11, 14, 24 and 25; the dictionary at index 1 then takes
    // entries 2 to 5, smallint to bigint.
    first_of.push_back(details.size());
    try {
        if (!details.empty()) db->Model<SysDictionaryDetail>().Create(details);
        auto q = db->Model<SysDictionary>();
        for (std::size_t i = 0; i < n; ++i) {
            SysDictionary& dict = (*dictionaries)[i];
            // Copied after Create, so the slices hold the rows as the insert left them.
            dict.SysDictionaryDetails.assign(details.begin() + static_cast<std::ptrdiff_t>(first_of[i]),
                                             details.begin() + static_cast<std::ptrdiff_t>(first_of[i + 1]));
            q.Association<SysDictionaryDetail>("SysDictionaryDetails", dict).Replace(dict.SysDictionaryDetails);
        }
    } catch (const std::exception& e) {
        throw Wrap(fail, e);
    }
    return ctx;
}

bool InitDictionaryDetail::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsMissing, [](sql::Database& db) {
        auto dict =
            db.Model<SysDictionary>().Where("name = ?", "数据库bool类型").Preload("SysDictionaryDetails").First();
        // The emptiness test must come first, as front() on an empty vector is undefined
        // behaviour.
        return !dict.SysDictionaryDetails.empty() && dict.SysDictionaryDetails.front().Label == "tinyint";
    });
}

}  // namespace source::system
