/*
 * Mounts the media record routes under /media on the private group: create, delete and update pass
 * the audit step, find and list do not.
 */
#include "router/media/media.h"

#include "api/v1/media/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::media {

void MediaRouter::InitMediaRouter(http::RouterGroup& private_group, v1::media::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/media");
    // A second group with the same prefix, made from private_group and not from audited, so that
    // the reads do not inherit the audit step.
    http::RouterGroup plain = private_group.Group("/media");
    auto& api = apis.media_api;
    using v1::media::MediaApi;
    audited.POST("/createMedia", Handle(api, &MediaApi::CreateMedia));
    audited.DELETE("/deleteMedia", Handle(api, &MediaApi::DeleteMedia));
    audited.DELETE("/deleteMediaByIds", Handle(api, &MediaApi::DeleteMediaByIds));
    audited.PUT("/updateMedia", Handle(api, &MediaApi::UpdateMedia));
    plain.GET("/findMedia", Handle(api, &MediaApi::FindMedia));
    plain.GET("/getMediaList", Handle(api, &MediaApi::GetMediaList));
}

}  // namespace router::media
