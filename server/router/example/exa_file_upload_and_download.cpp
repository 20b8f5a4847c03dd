#include "router/example/exa_file_upload_and_download.h"

#include "api/v1/example/exa_breakpoint_continue.h"
#include "api/v1/example/exa_file_upload_download.h"
#include "platform/http/engine.h"

namespace router::example {

void FileUploadAndDownloadRouter::InitFileUploadAndDownloadRouter(http::RouterGroup& private_group) {
    http::RouterGroup files = private_group.Group("/fileUploadAndDownload");
    using v1::example::BreakpointContinueApi;
    using v1::example::FileUploadAndDownloadApi;
    files.POST("/upload", FileUploadAndDownloadApi::UploadFile);
    files.POST("/getFileList", FileUploadAndDownloadApi::GetFileList);
    files.POST("/deleteFile", FileUploadAndDownloadApi::DeleteFile);
    files.POST("/editFileName", FileUploadAndDownloadApi::EditFileName);
    files.POST("/breakpointContinue", BreakpointContinueApi::BreakpointContinue);
    files.GET("/findFile", BreakpointContinueApi::FindFile);
    files.POST("/breakpointContinueFinish", BreakpointContinueApi::BreakpointContinueFinish);
    files.POST("/removeChunk", BreakpointContinueApi::RemoveChunk);
}

}  // namespace router::example
