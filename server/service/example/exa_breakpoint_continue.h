#pragma once
// BreakpointContinueService: files sent in chunks. A file is announced by its MD5 and name (table exa_files), each
// chunk is stored under ./breakpointDir/<fileMd5>/<fileName>_<n> and recorded (table exa_file_chunks), the chunks
// are joined into ./fileDir/<fileName>, and then removed while the file's record is marked finished. Content whose
// MD5 was finished before is found at once. Paths are relative to the working directory.
//
// Names become paths: a fileMd5 must be 32 hexadecimal digits and a fileName one plain path element (not empty,
// no "/", "\\", ".." or NUL), or the call is refused before anything is written.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/example/exa_breakpoint_continue.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::example {

class BreakpointContinueService {
public:
    explicit BreakpointContinueService(const runtime::Facilities& env) : env_(env) {}

    // Whether `file_md5` / `file_name` may become part of a path.
    static bool ValidMd5(std::string_view file_md5);
    static bool ValidFileName(std::string_view file_name);
    // Refuses (text "文件名或路径不合法") a pair that may not become a chunk or file path.
    static utils::Result<void> CheckNames(std::string_view file_md5, std::string_view file_name);
    // Refuses a chunk total above system.max-chunk-count (text "切片编号不合法").
    utils::Result<void> CheckTotal(std::int64_t chunk_total) const;
    // Refuses chunk `number` of `chunk_total` that lies outside 0 … chunk_total − 1 or a total above the cap
    // (text "切片编号不合法"), and a chunk of `size` bytes above system.max-chunk-size (text "切片过大").
    utils::Result<void> CheckChunk(std::int64_t number, std::int64_t chunk_total, std::uint64_t size) const;

    // The file to send chunks of: a finished copy when this content was finished before (a new record each
    // call), else the first unfinished record of the MD5, name and (when non-zero) chunk total with its chunks,
    // created when there is none.
    utils::Result<model::example::ExaFile> FindOrCreateFile(const std::string& file_md5, const std::string& file_name,
                                                            std::int64_t chunk_total);
    // Copies the chunk content of `content_path` to ./breakpointDir/<fileMd5>/<fileName>_<number>, replacing one
    // stored before; returns that path.
    utils::Result<std::string> BreakPointContinue(const std::string& content_path, const std::string& file_md5,
                                                  const std::string& file_name, std::int64_t number);
    utils::Result<void> CreateFileChunk(std::uint64_t exa_file_id, const std::string& chunk_path, std::int64_t number);
    // Joins chunks 0 … n − 1 into ./fileDir/<fileName>, n being the chunk total recorded for the file (the number
    // of entries in its chunk directory when none is), and returns the joined file's path. The content is written
    // beside the target and then given the name; a name that holds other content is never replaced: the file gets
    // a name of its own (see ClaimJoinedName), while a repeated join of the same content gives the same path. A
    // chunk that cannot be read fails the join and leaves every file as it was. Chunks are kept.
    utils::Result<std::string> MakeFile(const std::string& file_name, const std::string& file_md5);
    // Removes ./breakpointDir/<fileMd5> with everything in it.
    utils::Result<void> RemoveChunk(const std::string& file_md5);
    // Marks the first file of `file_md5` finished at `file_path` and deletes its chunk records for good.
    utils::Result<void> DeleteFileChunk(const std::string& file_md5, const std::string& file_path);

    static std::string ChunkDir(std::string_view file_md5) { return "./breakpointDir/" + std::string(file_md5) + "/"; }
    static std::string JoinedPath(std::string_view file_name) { return "./fileDir/" + std::string(file_name); }

private:
    const runtime::Facilities& env_;
};

}  // namespace service::example
