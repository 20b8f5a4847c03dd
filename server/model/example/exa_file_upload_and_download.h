#pragma once
// One file of the console's media library: where the storage back end put it and the key it deletes it by.
#include <string>

#include "global/do_model.h"

namespace model::example {

struct ExaFileUploadAndDownload : global::DoModel {
    std::string Name;  // the uploaded file name
    std::string Url;   // address returned by the storage back end
    std::string Tag;   // the text after the last "." of the name (the whole name if it has none)
    std::string Key;   // the back end's key of the stored object

    static void Describe(record::Schema<ExaFileUploadAndDownload>& s) {
        s.Name("ExaFileUploadAndDownload");
        s.JsonKeys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Name", &ExaFileUploadAndDownload::Name).Comment("文件名");
        s.Field("Url", &ExaFileUploadAndDownload::Url).Comment("文件地址");
        s.Field("Tag", &ExaFileUploadAndDownload::Tag).Comment("文件标签");
        s.Field("Key", &ExaFileUploadAndDownload::Key).Comment("编号");
    }
};

}  // namespace model::example
