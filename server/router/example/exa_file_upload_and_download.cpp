/*
 * Mounts the media library's file routes under /fileUploadAndDownload. One prefix serves two
 * handler objects: one for whole files and their list, the other for transfers sent in chunks.
 * Both are bound by reference, so they must live as long as the routes.
 */
#include "router/example/exa_file_upload_and_download.h"

#include "api/v1/example/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::example {

void FileUploadAndDownloadRouter::InitFileUploadAndDownloadRouter(http::RouterGroup& private_group,
                                                                  v1::example::ApiGroup& apis) {
    http::RouterGroup files = private_group.Group("/fileUploadAndDownload");
    using v1::example::BreakpointContinueApi;
    using v1::example::FileUploadAndDownloadApi;
    auto& files_api = apis.file_upload_and_download_api;
    auto& chunks_api = apis.breakpoint_continue_api;
    files.POST("/upload", Handle(files_api, &FileUploadAndDownloadApi::UploadFile));
    // The list is fetched with POST, so a client that sends GET does not match this route.
    files.POST("/getFileList", Handle(files_api, &FileUploadAndDownloadApi::GetFileList));
    files.POST("/deleteFile", Handle(files_api, &FileUploadAndDownloadApi::DeleteFile));
    files.POST("/editFileName", Handle(files_api, &FileUploadAndDownloadApi::EditFileName));
    files.POST("/breakpointContinue", Handle(chunks_api, &BreakpointContinueApi::BreakpointContinue));
    // Despite its name this route belongs to the chunked transfer and goes to chunks_api, as do
    // the three routes after it.
    files.GET("/findFile", Handle(chunks_api, &BreakpointContinueApi::FindFile));
    files.POST("/breakpointContinueFinish", Handle(chunks_api, &BreakpointContinueApi::BreakpointContinueFinish));
    files.POST("/removeChunk", Handle(chunks_api, &BreakpointContinueApi::RemoveChunk));
}

}  // namespace router::example
