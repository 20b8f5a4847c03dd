#pragma once
// MediaApi: the handlers of the media records (/media/...). A body or query that does not bind answers failure
// with the binder's text; a failed operation is logged with its cause and answered with the translated failure
// text only.
namespace http {
class Context;
}

namespace v1::media {

struct MediaApi {
    static void CreateMedia(http::Context& c);       // POST /media/createMedia
    static void DeleteMedia(http::Context& c);       // DELETE /media/deleteMedia
    static void DeleteMediaByIds(http::Context& c);  // DELETE /media/deleteMediaByIds
    static void UpdateMedia(http::Context& c);       // PUT /media/updateMedia
    static void FindMedia(http::Context& c);         // GET /media/findMedia?ID=
    static void GetMediaList(http::Context& c);      // GET /media/getMediaList
};

}  // namespace v1::media
