#pragma once
// AuthorityMenuApi: the handlers of the console's menus (/menu/...): the caller's menu tree, the base menus and
// the menus granted to roles. Bodies are JSON; a body that does not decode answers failure with the decoder's text,
// a rule violation with its message; a failed operation is logged with its cause and answered with the translated
// failure text only.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class BaseMenuService;
class MenuService;
}  // namespace service::system

namespace v1::system {

class AuthorityMenuApi {
public:
    AuthorityMenuApi(const runtime::Facilities& env, service::system::MenuService& menus, service::system::BaseMenuService& base_menus)
        : env_(env), answers_(env), menus_(menus), base_menus_(base_menus) {}

    void GetMenu(http::Context& c);           // POST /menu/getMenu: the caller's role's tree
    void GetBaseMenuTree(http::Context& c);   // POST /menu/getBaseMenuTree
    void AddMenuAuthority(http::Context& c);  // POST /menu/addMenuAuthority
    void GetMenuAuthority(http::Context& c);  // POST /menu/getMenuAuthority: a role's menus, flat
    void AddBaseMenu(http::Context& c);       // POST /menu/addBaseMenu
    void DeleteBaseMenu(http::Context& c);    // POST /menu/deleteBaseMenu
    void UpdateBaseMenu(http::Context& c);    // POST /menu/updateBaseMenu
    void GetBaseMenuById(http::Context& c);   // POST /menu/getBaseMenuById
    void GetMenuList(http::Context& c);       // POST /menu/getMenuList: the whole tree as a page, total 0

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::MenuService& menus_;
    service::system::BaseMenuService& base_menus_;
};

}  // namespace v1::system
