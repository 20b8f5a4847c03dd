#include "api/v1/system/sys_authority_btn.h"

#include <nlohmann/json.hpp>
#include <string>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_authority_btn.h"
#include "model/system/response/sys_authority_btn.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_authority.h"
#include "utils/claims.h"

namespace v1::system {

namespace {

using model::system::request::SysAuthorityBtnReq;
using service::system::AuthorityBtnService;

}  // namespace

void AuthorityBtnApi::GetAuthorityBtn(http::Context& c) {
    SysAuthorityBtnReq req;
    // A body that does not decode asks for the zero role and menu: whatever was decoded before the error is kept.
    (void)common::request::BindRecord(c, req);
    auto selected = buttons_.GetAuthorityBtn(req.AuthorityId, req.MenuID);
    if (!selected) {
        return answers_.Failure(c, selected.error(), "查询失败!", "查询失败");
    }
    model::system::response::SysAuthorityBtnRes answer{std::move(*selected)};
    answers_.Data(c, binding::ToJson(answer), "查询成功");
}

void AuthorityBtnApi::SetAuthorityBtn(http::Context& c) {
    SysAuthorityBtnReq req;
    if (!Bind(c, req)) return;
    if (auto done = buttons_.SetAuthorityBtn(utils::GetUserAuthorityId(c, env_), req.AuthorityId, req.MenuID,
                                                          req.Selected);
        !done) {
        // A role or button beyond the caller's rights is named, so the console says why.
        return answers_.Failure(c, done.error(), "分配失败!", "分配失败", Shown::kRefusal);
    }
    answers_.Ok(c, "分配成功");
}

void AuthorityBtnApi::CanRemoveAuthorityBtn(http::Context& c) {
    if (auto free = buttons_.CanRemoveAuthorityBtn(c.Query("id")); !free) {
        return answers_.Failure(c, free.error(), "删除失败!", "此按钮正在被使用无法删除");
    }
    answers_.Ok(c, "删除成功");
}

}  // namespace v1::system
