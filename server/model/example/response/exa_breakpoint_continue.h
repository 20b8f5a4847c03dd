/*
 * Wraps each result of a chunked transfer in an object with a single key, declared through
 * Describe. Neither record names a table, and both set the column key style to None.
 */
#pragma once
// Answers of the resumable transfer: GET /fileUploadAndDownload/findFile {"file": ExaFile} and
// POST /fileUploadAndDownload/breakpointContinueFinish {"filePath": text}.
#include <string>

#include "model/example/exa_breakpoint_continue.h"

namespace model::example::response {

struct FileResponse {
    ExaFile File;

    static void Describe(record::Schema<FileResponse>& s) {
        s.Name("FileResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        // File is a record with its own Describe, hence Nested; FilePath below is plain text and
        // uses Field.
        s.Nested("File", &FileResponse::File).Json("file");
    }
};

struct FilePathResponse {
    std::string FilePath;

    static void Describe(record::Schema<FilePathResponse>& s) {
        s.Name("FilePathResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("FilePath", &FilePathResponse::FilePath).Json("filePath");
    }
};

}  // namespace model::example::response
