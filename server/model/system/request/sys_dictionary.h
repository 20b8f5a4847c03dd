/*
 * Three list queries built alike: each struct inherits a stored record and the page settings, and
 * its Describe registers both, so one decoding fills filters and page together. They add no fields
 * of their own.
 */
#pragma once
// Query parameters of the dictionary, detail and operation-record lists: the record's fields as filters and the page.
#include "model/common/request/common.h"
#include "model/system/sys_dictionary.h"
#include "model/system/sys_operation_record.h"

namespace model::system::request {

struct SysDictionarySearch : SysDictionary, common::request::PageInfo {
    static void Describe(record::Schema<SysDictionarySearch>& s) {
        s.Name("SysDictionarySearch");
        // Columns are switched off because the query itself is not a stored record.
        s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        // C++ inheritance alone tells the schema nothing; without these two calls the filters and
        // the page would be missing from the description.
        s.Base<SysDictionary>();
        s.Base<common::request::PageInfo>();
    }
};

struct SysDictionaryDetailSearch : SysDictionaryDetail, common::request::PageInfo {
    static void Describe(record::Schema<SysDictionaryDetailSearch>& s) {
        s.Name("SysDictionaryDetailSearch");
        s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Base<SysDictionaryDetail>();
        s.Base<common::request::PageInfo>();
    }
};

struct SysOperationRecordSearch : SysOperationRecord, common::request::PageInfo {
    static void Describe(record::Schema<SysOperationRecordSearch>& s) {
        s.Name("SysOperationRecordSearch");
        s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Base<SysOperationRecord>();
        s.Base<common::request::PageInfo>();
    }
};

}  // namespace model::system::request
