#include "router/media/media.h"

#include "api/v1/media/media.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::media {

void MediaRouter::InitMediaRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/media");
    http::RouterGroup plain = private_group.Group("/media");
    using v1::media::MediaApi;
    audited.POST("/createMedia", MediaApi::CreateMedia);
    audited.DELETE("/deleteMedia", MediaApi::DeleteMedia);
    audited.DELETE("/deleteMediaByIds", MediaApi::DeleteMediaByIds);
    audited.PUT("/updateMedia", MediaApi::UpdateMedia);
    plain.GET("/findMedia", MediaApi::FindMedia);
    plain.GET("/getMediaList", MediaApi::GetMediaList);
}

}  // namespace router::media
