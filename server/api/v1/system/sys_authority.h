#pragma once
// AuthorityApi: the handlers of the roles (/authority/...). Bodies are JSON; a body that does not decode answers
// failure with the decoder's text, a rule violation with its message; a failed operation is logged under its
// translated log text and answered with the translated failure text, one space and the error's text.
namespace http {
class Context;
}

namespace v1::system {

struct AuthorityApi {
    static void CreateAuthority(http::Context& c);   // POST /authority/createAuthority
    static void DeleteAuthority(http::Context& c);   // POST /authority/deleteAuthority
    static void UpdateAuthority(http::Context& c);   // PUT /authority/updateAuthority
    static void CopyAuthority(http::Context& c);     // POST /authority/copyAuthority
    static void SetDataAuthority(http::Context& c);  // POST /authority/setDataAuthority
    static void GetAuthorityList(http::Context& c);  // POST /authority/getAuthorityList
};

}  // namespace v1::system
