#pragma once
// The default-router rule of the console: a role whose default menu is not among its granted menus opens "404".
#include "model/system/sys_user.h"

namespace runtime {
class Facilities;
}

namespace service::system {

// Reads the menus of the user's current role; when none of them is named as the role's defaultRouter, sets
// user.Authority.DefaultRouter to "404" (in memory only). A failed read leaves the user as it is.
void UserAuthorityDefaultRouter(const runtime::Facilities& env, model::system::SysUser& user);

}  // namespace service::system
