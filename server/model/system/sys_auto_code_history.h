#pragma once
// One code generation that moved files or created API rows: enough to roll it back (the moved files, the inserted
// registration lines, the created API rows). Flag is 0 while the generation stands and 1 once rolled back.
#include <cstdint>
#include <string>

#include "global/do_model.h"

namespace model::system {

struct SysAutoCodeHistory : global::DoModel {
    std::string Package;
    std::string BusinessDB;  // never filled by the generator
    std::string TableName;
    std::string RequestMeta;    // the prepared generation request as JSON
    std::string AutoCodePath;   // every moved file's final path followed by ";"
    std::string InjectionMeta;  // every inserted line as file "@" scope "@" line followed by ";"
    std::string StructName;
    std::string StructCNName;
    std::string ApiIDs;  // every created API row id followed by ";"
    std::int64_t Flag = 0;

    static void Describe(record::Schema<SysAutoCodeHistory>& s) {
        s.Name("SysAutoCodeHistory");
        s.Base<global::DoModel>();
        s.Field("Package", &SysAutoCodeHistory::Package).Json("package");
        s.Field("BusinessDB", &SysAutoCodeHistory::BusinessDB).Column("business_db").Json("businessDB");
        s.Field("TableName", &SysAutoCodeHistory::TableName).Json("tableName");
        s.Field("RequestMeta", &SysAutoCodeHistory::RequestMeta).Json("requestMeta").Type("longtext", "text");
        s.Field("AutoCodePath", &SysAutoCodeHistory::AutoCodePath).Json("autoCodePath").Type("longtext", "text");
        s.Field("InjectionMeta", &SysAutoCodeHistory::InjectionMeta).Json("injectionMeta").Type("longtext", "text");
        s.Field("StructName", &SysAutoCodeHistory::StructName).Json("structName");
        s.Field("StructCNName", &SysAutoCodeHistory::StructCNName).Column("struct_cn_name").Json("structCNName");
        s.Field("ApiIDs", &SysAutoCodeHistory::ApiIDs).Column("api_ids").Json("apiIDs");
        s.Field("Flag", &SysAutoCodeHistory::Flag).Json("flag");
    }
};

}  // namespace model::system
