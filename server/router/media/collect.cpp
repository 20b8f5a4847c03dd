/*
 * Mounts the route that starts the collection job, GET /media/startCollect, on a plain group
 * sharing its prefix with the media records.
 */
#include "router/media/collect.h"

#include "api/v1/media/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::media {

void CollectRouter::InitCollectRouter(http::RouterGroup& private_group, v1::media::ApiGroup& apis) {
    http::RouterGroup media = private_group.Group("/media");
    media.GET("/startCollect", Handle(apis.collect_api, &v1::media::CollectApi::StartCollect));
}

}  // namespace router::media
