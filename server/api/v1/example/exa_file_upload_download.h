#pragma once
// FileUploadAndDownloadApi: the media library's uploads and file records (/fileUploadAndDownload/...). A body that
// does not bind answers failure with the binder's text; a failed operation is logged with its error and answered
// with the operation's failure text.
namespace http {
class Context;
}

namespace v1::example {

struct FileUploadAndDownloadApi {
    static void UploadFile(http::Context& c);    // POST /fileUploadAndDownload/upload?noSave= (form file "file")
    static void GetFileList(http::Context& c);   // POST /fileUploadAndDownload/getFileList (PageInfo)
    static void DeleteFile(http::Context& c);    // POST /fileUploadAndDownload/deleteFile (ID)
    static void EditFileName(http::Context& c);  // POST /fileUploadAndDownload/editFileName (ID, name)
};

}  // namespace v1::example
