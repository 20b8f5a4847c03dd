#pragma once
// Routes of the media records on the private group: /media/...
namespace http {
class RouterGroup;
}
namespace v1::media {
struct ApiGroup;
}

namespace router::media {

struct MediaRouter {
    void InitMediaRouter(http::RouterGroup& private_group, v1::media::ApiGroup& apis);
};

}  // namespace router::media
