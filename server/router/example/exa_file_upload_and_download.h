#pragma once
// Routes of the media library's uploads and resumable transfer on the private group: /fileUploadAndDownload/...
namespace http {
class RouterGroup;
}
namespace v1::example {
struct ApiGroup;
}

namespace router::example {

struct FileUploadAndDownloadRouter {
    void InitFileUploadAndDownloadRouter(http::RouterGroup& private_group, v1::example::ApiGroup& apis);
};

}  // namespace router::example
