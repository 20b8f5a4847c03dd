#pragma once
// CollectApi: starts the media library's collection job.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace service::media {
class CollectService;
}

namespace v1::media {

class CollectApi {
public:
    CollectApi(const runtime::Facilities& env, service::media::CollectService& collect)
        : answers_(env), collect_(collect) {}

    void StartCollect(http::Context& c);  // GET /media/startCollect

private:
    Answers answers_;
    service::media::CollectService& collect_;
};

}  // namespace v1::media
