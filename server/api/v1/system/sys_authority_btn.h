#pragma once
// AuthorityBtnApi: the handlers of the buttons a role holds on a menu (/authorityBtn/...). Their answers use fixed
// texts; failures are logged with the error's text.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class AuthorityBtnService;
}  // namespace service::system

namespace v1::system {

class AuthorityBtnApi {
public:
    AuthorityBtnApi(const runtime::Facilities& env, service::system::AuthorityBtnService& buttons)
        : env_(env), answers_(env), buttons_(buttons) {}

    void GetAuthorityBtn(http::Context& c);        // POST /authorityBtn/getAuthorityBtn
    void SetAuthorityBtn(http::Context& c);        // POST /authorityBtn/setAuthorityBtn
    void CanRemoveAuthorityBtn(http::Context& c);  // POST /authorityBtn/canRemoveAuthorityBtn?id=

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::AuthorityBtnService& buttons_;
};

}  // namespace v1::system
