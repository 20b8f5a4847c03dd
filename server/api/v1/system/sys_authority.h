#pragma once
// AuthorityApi: the handlers of the roles (/authority/...). Bodies are JSON; a body that does not decode answers
// failure with the decoder's text, a rule violation with its message; a failed operation is logged under its
// translated log text and answered with the translated failure text, one space and the error's text.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class AuthorityService;
}  // namespace service::system

namespace v1::system {

class AuthorityApi {
public:
    AuthorityApi(const runtime::Facilities& env, service::system::AuthorityService& authorities)
        : env_(env), answers_(env), authorities_(authorities) {}

    void CreateAuthority(http::Context& c);   // POST /authority/createAuthority
    void DeleteAuthority(http::Context& c);   // POST /authority/deleteAuthority
    void UpdateAuthority(http::Context& c);   // PUT /authority/updateAuthority
    void CopyAuthority(http::Context& c);     // POST /authority/copyAuthority
    void SetDataAuthority(http::Context& c);  // POST /authority/setDataAuthority
    void GetAuthorityList(http::Context& c);  // POST /authority/getAuthorityList

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::AuthorityService& authorities_;
};

}  // namespace v1::system
