#include "api/v1/system/sys_menu.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "middleware/header_token.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_menu.h"
#include "model/system/response/sys_menu.h"
#include "model/system/sys_base_menu.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_menu.h"
#include "utils/claims.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::system::SysBaseMenu;
using service::system::BaseMenuService;
using service::system::MenuService;

// A menu in a request: its own fields, then its display attributes.
bool BindMenu(http::Context& c, SysBaseMenu& menu) {
    return BindChecked(c, menu, utils::MenuRules) && Check(c, menu.Meta, utils::MenuMetaRules);
}

}  // namespace

void AuthorityMenuApi::GetMenu(http::Context& c) {
    auto menus = MenuService().GetMenuTree(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()));
    if (!menus) return FailLogged(menus.error(), "general.getDataFail", "general.getDataFailErr", c);
    model::system::response::SysMenusResponse answer{std::move(*menus)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.getDataSuccess"), c);
}

void AuthorityMenuApi::GetBaseMenuTree(http::Context& c) {
    auto menus = MenuService().GetBaseMenuTree();
    if (!menus) return FailLogged(menus.error(), "general.getDataFail", "general.getDataFailErr", c);
    model::system::response::SysBaseMenusResponse answer{std::move(*menus)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.getDataSuccess"), c);
}

void AuthorityMenuApi::AddMenuAuthority(http::Context& c) {
    model::system::request::AddMenuAuthorityInfo info;
    if (!BindChecked(c, info, utils::AuthorityIdRules)) return;
    if (auto done = MenuService().AddMenuAuthority(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()),
                                                   info.Menus, info.AuthorityId);
        !done)
        return FailLoggedShowingRefusal(done.error(), "sys_menu.addFail", "sys_menu.addFailErr", c);
    OkWithMessage(global::Translate("sys_menu.addSuccess"), c);
}

void AuthorityMenuApi::GetMenuAuthority(http::Context& c) {
    common::request::GetAuthorityId param;
    if (!BindChecked(c, param, utils::AuthorityIdRules)) return;
    auto menus = MenuService().GetMenuAuthority(param.authority_id);
    if (!menus) {
        // Unlike the other reads, the failure answer keeps the shape of the data: no menus were read.
        const utils::Error& error = menus.error();
        global::Log().Error(global::Translate("general.getDataFail"),
                            {{"error", error.text.empty() ? error.message : error.text}});
        return common::response::FailWithDetailed(nlohmann::ordered_json{{"menus", nlohmann::ordered_json::array()}},
                                                  global::Translate("general.getDataFailErr"), c);
    }
    OkWithDetailed(nlohmann::ordered_json{{"menus", binding::ToJson(*menus)}},
                   global::Translate("general.getDataSuccess"), c);
}

void AuthorityMenuApi::AddBaseMenu(http::Context& c) {
    SysBaseMenu menu;
    if (!BindMenu(c, menu)) return;
    if (auto done = MenuService().AddBaseMenu(std::move(menu)); !done)
        return FailLogged(done.error(), "sys_menu.addFail", "sys_menu.addFailErr", c);
    OkWithMessage(global::Translate("sys_menu.addSuccess"), c);
}

void AuthorityMenuApi::DeleteBaseMenu(http::Context& c) {
    common::request::GetById menu;
    if (!BindChecked(c, menu, utils::IdRules)) return;
    if (auto done = BaseMenuService().DeleteBaseMenu(menu.Uint()); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void AuthorityMenuApi::UpdateBaseMenu(http::Context& c) {
    SysBaseMenu menu;
    if (!BindMenu(c, menu)) return;
    if (auto done = BaseMenuService().UpdateBaseMenu(std::move(menu)); !done)
        return FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
    OkWithMessage(global::Translate("general.updateSuccess"), c);
}

void AuthorityMenuApi::GetBaseMenuById(http::Context& c) {
    common::request::GetById id_info;
    if (!BindChecked(c, id_info, utils::IdRules)) return;
    auto menu = BaseMenuService().GetBaseMenuById(id_info.Uint());
    if (!menu) return FailLogged(menu.error(), "general.getDataFail", "general.getDataFailErr", c);
    model::system::response::SysBaseMenuResponse answer{std::move(*menu)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.getDataSuccess"), c);
}

void AuthorityMenuApi::GetMenuList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindChecked(c, page, utils::PageInfoRules)) return;
    auto menus = MenuService().GetInfoList();
    if (!menus) return FailLogged(menus.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    result.list = binding::ToJson(*menus);
    result.total = 0;  // the list is the whole tree, not a page of rows
    result.page = page.page;
    result.page_size = page.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::system
