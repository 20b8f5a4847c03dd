#pragma once
// FileUploadAndDownloadApi: the media library's uploads and file records (/fileUploadAndDownload/...). A body that
// does not bind answers failure with the binder's text; a failed operation is logged with its error and answered
// with the operation's failure text.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace service::example {
class FileUploadAndDownloadService;
}

namespace v1::example {

class FileUploadAndDownloadApi {
public:
    FileUploadAndDownloadApi(const runtime::Facilities& env, service::example::FileUploadAndDownloadService& files)
        : answers_(env), files_(files) {}

    void UploadFile(http::Context& c);    // POST /fileUploadAndDownload/upload?noSave= (form file "file")
    void GetFileList(http::Context& c);   // POST /fileUploadAndDownload/getFileList (PageInfo)
    void DeleteFile(http::Context& c);    // POST /fileUploadAndDownload/deleteFile (ID)
    void EditFileName(http::Context& c);  // POST /fileUploadAndDownload/editFileName (ID, name)

private:
    Answers answers_;
    service::example::FileUploadAndDownloadService& files_;
};

}  // namespace v1::example
