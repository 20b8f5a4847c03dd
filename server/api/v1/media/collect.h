#pragma once
// CollectApi: starts the media library's collection job.
namespace http {
class Context;
}

namespace v1::media {

struct CollectApi {
    static void StartCollect(http::Context& c);  // GET /media/startCollect
};

}  // namespace v1::media
