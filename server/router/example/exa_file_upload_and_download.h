#pragma once
// Routes of the media library's uploads and resumable transfer on the private group: /fileUploadAndDownload/...
namespace http {
class RouterGroup;
}

namespace router::example {

struct FileUploadAndDownloadRouter {
    void InitFileUploadAndDownloadRouter(http::RouterGroup& private_group);
};

}  // namespace router::example
