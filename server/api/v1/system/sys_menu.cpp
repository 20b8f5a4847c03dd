#include "api/v1/system/sys_menu.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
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

using model::system::SysBaseMenu;
using service::system::BaseMenuService;
using service::system::MenuService;

// A menu in a request: its own fields, then its display attributes.
bool BindMenu(http::Context& c, SysBaseMenu& menu) {
    return BindChecked(c, menu, utils::MenuRules) && Check(c, menu.Meta, utils::MenuMetaRules);
}

}  // namespace

void AuthorityMenuApi::GetMenu(http::Context& c) {
    auto menus = menus_.GetMenuTree(utils::GetUserAuthorityId(c, env_));
    if (!menus) return answers_.Failure(c, menus.error(), "general.getDataFail", "general.getDataFailErr");
    model::system::response::SysMenusResponse answer{std::move(*menus)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

void AuthorityMenuApi::GetBaseMenuTree(http::Context& c) {
    auto menus = menus_.GetBaseMenuTree();
    if (!menus) return answers_.Failure(c, menus.error(), "general.getDataFail", "general.getDataFailErr");
    model::system::response::SysBaseMenusResponse answer{std::move(*menus)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

void AuthorityMenuApi::AddMenuAuthority(http::Context& c) {
    model::system::request::AddMenuAuthorityInfo info;
    if (!BindChecked(c, info, utils::AuthorityIdRules)) return;
    if (auto done = menus_.AddMenuAuthority(utils::GetUserAuthorityId(c, env_), info.Menus, info.AuthorityId); !done)
        return answers_.Failure(c, done.error(), "sys_menu.addFail", "sys_menu.addFailErr", Shown::kRefusal);
    answers_.Ok(c, "sys_menu.addSuccess");
}

void AuthorityMenuApi::GetMenuAuthority(http::Context& c) {
    common::request::GetAuthorityId param;
    if (!BindChecked(c, param, utils::AuthorityIdRules)) return;
    auto menus = menus_.GetMenuAuthority(param.authority_id);
    if (!menus) {
        // Unlike the other reads, the failure answer keeps the shape of the data: no menus were read.
        const utils::Error& error = menus.error();
        env_.Log().Error(env_.Translate("general.getDataFail"),
                            {{"error", error.text.empty() ? error.message : error.text}});
        return answers_.Refusal(c, nlohmann::ordered_json{{"menus", nlohmann::ordered_json::array()}}, "general.getDataFailErr");
    }
    answers_.Data(c, nlohmann::ordered_json{{"menus", binding::ToJson(*menus)}}, "general.getDataSuccess");
}

void AuthorityMenuApi::AddBaseMenu(http::Context& c) {
    SysBaseMenu menu;
    if (!BindMenu(c, menu)) return;
    if (auto done = menus_.AddBaseMenu(std::move(menu)); !done)
        return answers_.Failure(c, done.error(), "sys_menu.addFail", "sys_menu.addFailErr");
    answers_.Ok(c, "sys_menu.addSuccess");
}

void AuthorityMenuApi::DeleteBaseMenu(http::Context& c) {
    common::request::GetById menu;
    if (!BindChecked(c, menu, utils::IdRules)) return;
    if (auto done = base_menus_.DeleteBaseMenu(menu.Uint()); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void AuthorityMenuApi::UpdateBaseMenu(http::Context& c) {
    SysBaseMenu menu;
    if (!BindMenu(c, menu)) return;
    if (auto done = base_menus_.UpdateBaseMenu(std::move(menu)); !done)
        return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr");
    answers_.Ok(c, "general.updateSuccess");
}

void AuthorityMenuApi::GetBaseMenuById(http::Context& c) {
    common::request::GetById id_info;
    if (!BindChecked(c, id_info, utils::IdRules)) return;
    auto menu = base_menus_.GetBaseMenuById(id_info.Uint());
    if (!menu) return answers_.Failure(c, menu.error(), "general.getDataFail", "general.getDataFailErr");
    model::system::response::SysBaseMenuResponse answer{std::move(*menu)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

void AuthorityMenuApi::GetMenuList(http::Context& c) {
    common::request::PageInfo page;
    if (!BindChecked(c, page, utils::PageInfoRules)) return;
    auto menus = menus_.GetInfoList();
    if (!menus) return answers_.Failure(c, menus.error(), "general.getDataFail", "general.getDataFailErr");
    // The list is the whole tree, not a page of rows: total 0.
    answers_.Page(c, binding::ToJson(*menus), 0, page.page, page.page_size, "general.getDataSuccess");
}

}  // namespace v1::system
