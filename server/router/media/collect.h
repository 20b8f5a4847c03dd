#pragma once
// The media library's collection job route.
namespace http {
class RouterGroup;
}
namespace v1::media {
struct ApiGroup;
}

namespace router::media {

struct CollectRouter {
    void InitCollectRouter(http::RouterGroup& private_group, v1::media::ApiGroup& apis);
};

}  // namespace router::media
