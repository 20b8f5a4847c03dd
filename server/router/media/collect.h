#pragma once
// The media library's collection job route.
namespace http {
class RouterGroup;
}

namespace router::media {

struct CollectRouter {
    void InitCollectRouter(http::RouterGroup& private_group);
};

}  // namespace router::media
