/*
 * Maps a dictionary and its entries as two tables in a one-to-many relation. Callers find a
 * dictionary by its Type, and its entries follow through the id each of them stores. The details
 * type comes first because the dictionary holds a vector of it.
 */
#pragma once
// Dictionaries: named lists of label/value pairs for the console's drop-downs and the generator's enumerations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "global/do_model.h"

namespace model::system {

struct SysDictionaryDetail : global::DoModel {
    std::string Label;
    std::int64_t Value = 0;
    // Optional, so that "not given" stays distinct from an explicit false; test for a value before
    // reading it.
    std::optional<bool> Status;
    std::int64_t Sort = 0;  // details are listed by ascending sort
    // The id of the owning dictionary; it starts at 0, so it has to be set before a detail belongs
    // to one.
    std::int64_t SysDictionaryID = 0;

    static void Describe(record::Schema<SysDictionaryDetail>& s) {
        s.Name("SysDictionaryDetail");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Label", &SysDictionaryDetail::Label).Comment("展示值");
        s.Field("Value", &SysDictionaryDetail::Value).Comment("字典值");
        s.Field("Status", &SysDictionaryDetail::Status).Comment("启用状态");
        s.Field("Sort", &SysDictionaryDetail::Sort).Comment("排序标记");
        s.Field("SysDictionaryID", &SysDictionaryDetail::SysDictionaryID).Comment("关联标记");
    }
};

struct SysDictionary : global::DoModel {
    std::string Name;
    std::string Type;  // the key callers use; unique among live rows
    // Three states as in the details: unset, true and false. The two flags are independent as far
    // as the records go.
    std::optional<bool> Status;
    std::string Desc;
    std::vector<SysDictionaryDetail> SysDictionaryDetails;

    static void Describe(record::Schema<SysDictionary>& s) {
        s.Name("SysDictionary");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Name", &SysDictionary::Name).Comment("字典名（中）");
        s.Field("Type", &SysDictionary::Type).Comment("字典名（英）");
        s.Field("Status", &SysDictionary::Status).Comment("状态");
        s.Field("Desc", &SysDictionary::Desc).Comment("描述");
        // The string must equal the column of SysDictionaryID. Dictionary 3 thus gets each detail
        // whose sys_dictionary_id is 3.
        s.HasMany("SysDictionaryDetails", &SysDictionary::SysDictionaryDetails, "sys_dictionary_id");
    }
};

}  // namespace model::system
