#pragma once
// MediaApi: the handlers of the media records (/media/...). A body or query that does not bind answers failure
// with the binder's text; a failed operation is logged with its cause and answered with the translated failure
// text only.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace service::media {
class MediaService;
}

namespace v1::media {

class MediaApi {
public:
    MediaApi(const runtime::Facilities& env, service::media::MediaService& media) : answers_(env), media_(media) {}

    void CreateMedia(http::Context& c);       // POST /media/createMedia
    void DeleteMedia(http::Context& c);       // DELETE /media/deleteMedia
    void DeleteMediaByIds(http::Context& c);  // DELETE /media/deleteMediaByIds
    void UpdateMedia(http::Context& c);       // PUT /media/updateMedia
    void FindMedia(http::Context& c);         // GET /media/findMedia?ID=
    void GetMediaList(http::Context& c);      // GET /media/getMediaList

private:
    Answers answers_;
    service::media::MediaService& media_;
};

}  // namespace v1::media
