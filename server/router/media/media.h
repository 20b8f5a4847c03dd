#pragma once
// Routes of the media records on the private group: /media/...
namespace http {
class RouterGroup;
}

namespace router::media {

struct MediaRouter {
    void InitMediaRouter(http::RouterGroup& private_group);
};

}  // namespace router::media
