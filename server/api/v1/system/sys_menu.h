#pragma once
// AuthorityMenuApi: the handlers of the console's menus (/menu/...): the caller's menu tree, the base menus and
// the menus granted to roles. Bodies are JSON; a body that does not decode answers failure with the decoder's text,
// a rule violation with its message; a failed operation is logged with its cause and answered with the translated
// failure text only.
namespace http {
class Context;
}

namespace v1::system {

struct AuthorityMenuApi {
    static void GetMenu(http::Context& c);           // POST /menu/getMenu: the caller's role's tree
    static void GetBaseMenuTree(http::Context& c);   // POST /menu/getBaseMenuTree
    static void AddMenuAuthority(http::Context& c);  // POST /menu/addMenuAuthority
    static void GetMenuAuthority(http::Context& c);  // POST /menu/getMenuAuthority: a role's menus, flat
    static void AddBaseMenu(http::Context& c);       // POST /menu/addBaseMenu
    static void DeleteBaseMenu(http::Context& c);    // POST /menu/deleteBaseMenu
    static void UpdateBaseMenu(http::Context& c);    // POST /menu/updateBaseMenu
    static void GetBaseMenuById(http::Context& c);   // POST /menu/getBaseMenuById
    static void GetMenuList(http::Context& c);       // POST /menu/getMenuList: the whole tree as a page, total 0
};

}  // namespace v1::system
