#pragma once
// BreakpointContinueApi: files sent in chunks (/fileUploadAndDownload/...): each chunk checked against its MD5 and
// stored, the chunks joined into one file, then removed. Failures are logged with their error and answered with the
// step's failure text.
namespace http {
class Context;
}

namespace v1::example {

struct BreakpointContinueApi {
    // POST /fileUploadAndDownload/breakpointContinue: form fileMd5, fileName, chunkMd5, chunkNumber, chunkTotal and
    // form file "file".
    static void BreakpointContinue(http::Context& c);
    // GET /fileUploadAndDownload/findFile?fileMd5=&fileName=&chunkTotal=
    static void FindFile(http::Context& c);
    // POST /fileUploadAndDownload/breakpointContinueFinish?fileMd5=&fileName=
    static void BreakpointContinueFinish(http::Context& c);
    // POST /fileUploadAndDownload/removeChunk (FileMd5, FilePath)
    static void RemoveChunk(http::Context& c);
};

}  // namespace v1::example
