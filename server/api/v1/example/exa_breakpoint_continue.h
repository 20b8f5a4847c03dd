#pragma once
// BreakpointContinueApi: files sent in chunks (/fileUploadAndDownload/...): each chunk checked against its MD5 and
// stored, the chunks joined into one file, then removed. Failures are logged with their error and answered with the
// step's failure text.
#include <string>

#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace service::example {
class BreakpointContinueService;
}

namespace v1::example {

class BreakpointContinueApi {
public:
    BreakpointContinueApi(const runtime::Facilities& env, service::example::BreakpointContinueService& chunks)
        : answers_(env), chunks_(chunks) {}

    // POST /fileUploadAndDownload/breakpointContinue: form fileMd5, fileName, chunkMd5, chunkNumber, chunkTotal and
    // form file "file".
    void BreakpointContinue(http::Context& c);
    // GET /fileUploadAndDownload/findFile?fileMd5=&fileName=&chunkTotal=
    void FindFile(http::Context& c);
    // POST /fileUploadAndDownload/breakpointContinueFinish?fileMd5=&fileName=
    void BreakpointContinueFinish(http::Context& c);
    // POST /fileUploadAndDownload/removeChunk (FileMd5, FilePath)
    void RemoveChunk(http::Context& c);

private:
    void Fail(http::Context& c, const std::string& text, const utils::Error& e) const;

    Answers answers_;
    service::example::BreakpointContinueService& chunks_;
};

}  // namespace v1::example
