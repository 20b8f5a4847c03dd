/*
 * Puts one stored-file record under the JSON key "file"; the record is held by value, so the
 * answer does not depend on the object it was filled from.
 */
#pragma once
// Answer of POST /fileUploadAndDownload/upload: {"file": ExaFileUploadAndDownload}.
#include "model/example/exa_file_upload_and_download.h"

namespace model::example::response {

struct ExaFileResponse {
    ExaFileUploadAndDownload File;

    static void Describe(record::Schema<ExaFileResponse>& s) {
        s.Name("ExaFileResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("File", &ExaFileResponse::File).Json("file");
    }
};

}  // namespace model::example::response
