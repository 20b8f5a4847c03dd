#pragma once
// SystemApiApi: the handlers of the API registry (/api/...). Bodies are JSON; a body that does not decode answers
// failure with the decoder's text, a rule violation with its message; a failed operation is logged with its cause
// and answered with the translated failure text only.
namespace http {
class Context;
}

namespace v1::system {

struct SystemApiApi {
    static void CreateApi(http::Context& c);        // POST /api/createApi
    static void DeleteApi(http::Context& c);        // POST /api/deleteApi
    static void GetApiById(http::Context& c);       // POST /api/getApiById
    static void UpdateApi(http::Context& c);        // POST /api/updateApi
    static void DeleteApisByIds(http::Context& c);  // DELETE /api/deleteApisByIds
    static void GetAllApis(http::Context& c);       // POST /api/getAllApis
    static void GetApiList(http::Context& c);       // POST /api/getApiList
};

}  // namespace v1::system
