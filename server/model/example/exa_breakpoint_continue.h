#pragma once
// A file sent in chunks: the file as the client announced it (by its MD5) and the chunks received so far, each
// stored on the server's disk until the file is joined.
#include <cstdint>
#include <string>
#include <vector>

#include "global/do_model.h"

namespace model::example {

struct ExaFileChunk : global::DoModel {
    std::uint64_t ExaFileID = 0;  // the owning ExaFile
    std::int64_t FileChunkNumber = 0;
    std::string FileChunkPath;  // the chunk's path on disk

    static void Describe(record::Schema<ExaFileChunk>& s) {
        s.Name("ExaFileChunk");
        s.Base<global::DoModel>();
        s.Field("ExaFileID", &ExaFileChunk::ExaFileID);
        s.Field("FileChunkNumber", &ExaFileChunk::FileChunkNumber);
        s.Field("FileChunkPath", &ExaFileChunk::FileChunkPath);
    }
};

struct ExaFile : global::DoModel {
    std::string FileName;
    std::string FileMd5;   // the MD5 of the whole file as the client states it
    std::string FilePath;  // set when the file is complete
    std::vector<model::example::ExaFileChunk> ExaFileChunk;  // its chunks, by ExaFileID
    std::int64_t ChunkTotal = 0;
    bool IsFinish = false;

    static void Describe(record::Schema<ExaFile>& s) {
        s.Name("ExaFile");
        s.Base<global::DoModel>();
        s.Field("FileName", &ExaFile::FileName);
        s.Field("FileMd5", &ExaFile::FileMd5);
        s.Field("FilePath", &ExaFile::FilePath);
        s.HasMany("ExaFileChunk", &ExaFile::ExaFileChunk, "exa_file_id");
        s.Field("ChunkTotal", &ExaFile::ChunkTotal);
        s.Field("IsFinish", &ExaFile::IsFinish);
    }
};

}  // namespace model::example
