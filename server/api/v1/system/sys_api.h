#pragma once
// SystemApiApi: the handlers of the API registry (/api/...). Bodies are JSON; a body that does not decode answers
// failure with the decoder's text, a rule violation with its message; a failed operation is logged with its cause
// and answered with the translated failure text only.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class ApiService;
}  // namespace service::system

namespace v1::system {

class SystemApiApi {
public:
    SystemApiApi(const runtime::Facilities& env, service::system::ApiService& apis)
        : env_(env), answers_(env), apis_(apis) {}

    void CreateApi(http::Context& c);        // POST /api/createApi
    void DeleteApi(http::Context& c);        // POST /api/deleteApi
    void GetApiById(http::Context& c);       // POST /api/getApiById
    void UpdateApi(http::Context& c);        // POST /api/updateApi
    void DeleteApisByIds(http::Context& c);  // DELETE /api/deleteApisByIds
    void GetAllApis(http::Context& c);       // POST /api/getAllApis
    void GetApiList(http::Context& c);       // POST /api/getApiList

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::ApiService& apis_;
};

}  // namespace v1::system
