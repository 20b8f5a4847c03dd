#pragma once
// A code generation request: the record to generate a module for, its fields, and what to do with the result.
// The computed members (DictTypes, PackageT, NeedValid, NeedSort) are filled by the preparation, never bound.
#include <string>
#include <vector>

#include "platform/record/schema.h"

namespace model::system::request {

struct AutoCodeField {
    std::string FieldName;
    std::string FieldDesc;
    std::string FieldType;  // string, int, int8 … int64, uint…, bool, float64, time.Time
    std::string FieldJson;
    std::string DataTypeLong;
    std::string Comment;
    std::string ColumnName;
    std::string FieldSearchType;
    std::string DictType;
    bool Require = false;
    std::string ErrorText;
    bool Clearable = false;
    bool Sort = false;

    static void Describe(record::Schema<AutoCodeField>& s) {
        s.Name("Field");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("FieldName", &AutoCodeField::FieldName).Column("-");
        s.Field("FieldDesc", &AutoCodeField::FieldDesc).Column("-");
        s.Field("FieldType", &AutoCodeField::FieldType).Column("-");
        s.Field("FieldJson", &AutoCodeField::FieldJson).Column("-");
        s.Field("DataTypeLong", &AutoCodeField::DataTypeLong).Column("-");
        s.Field("Comment", &AutoCodeField::Comment).Column("-");
        s.Field("ColumnName", &AutoCodeField::ColumnName).Column("-");
        s.Field("FieldSearchType", &AutoCodeField::FieldSearchType).Column("-");
        s.Field("DictType", &AutoCodeField::DictType).Column("-");
        s.Field("Require", &AutoCodeField::Require).Column("-");
        s.Field("ErrorText", &AutoCodeField::ErrorText).Column("-");
        s.Field("Clearable", &AutoCodeField::Clearable).Column("-");
        s.Field("Sort", &AutoCodeField::Sort).Column("-");
    }
};

struct AutoCodeStruct {
    std::string StructName;
    std::string TableName;
    std::string PackageName;      // stem of the generated files
    std::string HumpPackageName;  // stem of the server-side files
    std::string Abbreviation;     // API path segment and API group
    std::string Description;
    bool AutoCreateApiToSql = false;
    bool AutoCreateResource = false;
    bool AutoMoveFile = false;
    std::string BusinessDB;
    std::vector<AutoCodeField> Fields;
    bool HasTimer = false;
    std::vector<std::string> DictTypes;  // computed
    std::string Package;                 // the module group that receives the module
    std::string PackageT;                // computed: Package in title case
    bool NeedValid = false;              // computed
    bool NeedSort = false;               // computed

    static void Describe(record::Schema<AutoCodeStruct>& s) {
        s.Name("AutoCodeStruct");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("StructName", &AutoCodeStruct::StructName).Column("-");
        s.Field("TableName", &AutoCodeStruct::TableName).Column("-");
        s.Field("PackageName", &AutoCodeStruct::PackageName).Column("-");
        s.Field("HumpPackageName", &AutoCodeStruct::HumpPackageName).Column("-");
        s.Field("Abbreviation", &AutoCodeStruct::Abbreviation).Column("-");
        s.Field("Description", &AutoCodeStruct::Description).Column("-");
        s.Field("AutoCreateApiToSql", &AutoCodeStruct::AutoCreateApiToSql).Column("-");
        s.Field("AutoCreateResource", &AutoCodeStruct::AutoCreateResource).Column("-");
        s.Field("AutoMoveFile", &AutoCodeStruct::AutoMoveFile).Column("-");
        s.Field("BusinessDB", &AutoCodeStruct::BusinessDB).Column("-").Json("businessDB");
        s.Nested("Fields", &AutoCodeStruct::Fields).Json("fields");
        s.Field("HasTimer", &AutoCodeStruct::HasTimer).Column("-").Json("HasTimer");
        s.Field("DictTypes", &AutoCodeStruct::DictTypes).Column("-").Json("-");
        s.Field("Package", &AutoCodeStruct::Package).Column("-");
        s.Field("PackageT", &AutoCodeStruct::PackageT).Column("-").Json("-");
        s.Field("NeedValid", &AutoCodeStruct::NeedValid).Column("-").Json("-");
        s.Field("NeedSort", &AutoCodeStruct::NeedSort).Column("-").Json("-");
    }
};

}  // namespace model::system::request
