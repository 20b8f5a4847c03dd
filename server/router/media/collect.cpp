#include "router/media/collect.h"

#include "api/v1/media/collect.h"
#include "platform/http/engine.h"

namespace router::media {

void CollectRouter::InitCollectRouter(http::RouterGroup& private_group) {
    http::RouterGroup media = private_group.Group("/media");
    media.GET("/startCollect", v1::media::CollectApi::StartCollect);
}

}  // namespace router::media
