#pragma once
// AuthorityBtnApi: the handlers of the buttons a role holds on a menu (/authorityBtn/...). Their answers use fixed
// texts; failures are logged with the error's text.
namespace http {
class Context;
}

namespace v1::system {

struct AuthorityBtnApi {
    static void GetAuthorityBtn(http::Context& c);        // POST /authorityBtn/getAuthorityBtn
    static void SetAuthorityBtn(http::Context& c);        // POST /authorityBtn/setAuthorityBtn
    static void CanRemoveAuthorityBtn(http::Context& c);  // POST /authorityBtn/canRemoveAuthorityBtn?id=
};

}  // namespace v1::system
