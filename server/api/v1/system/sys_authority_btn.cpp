#include "api/v1/system/sys_authority_btn.h"

#include <nlohmann/json.hpp>
#include <string>

#include "api/v1/system/console_binding.h"
#include "global/global.h"
#include "middleware/header_token.h"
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

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::system::request::SysAuthorityBtnReq;
using service::system::AuthorityBtnService;

void LogError(const char* message, const utils::Error& e) {
    const std::string& text = e.text.empty() ? e.message : e.text;
    if (e.cause.empty())
        global::Log().Error(message, {{"error", text}});
    else
        global::Log().Error(message, {{"error", text}, {"cause", e.cause}});
}

}  // namespace

void AuthorityBtnApi::GetAuthorityBtn(http::Context& c) {
    SysAuthorityBtnReq req;
    // A body that does not decode asks for the zero role and menu: whatever was decoded before the error is kept.
    (void)common::request::BindRecord(c, req);
    auto selected = AuthorityBtnService().GetAuthorityBtn(req.AuthorityId, req.MenuID);
    if (!selected) {
        LogError("查询失败!", selected.error());
        return FailWithMessage("查询失败", c);
    }
    model::system::response::SysAuthorityBtnRes answer{std::move(*selected)};
    OkWithDetailed(binding::ToJson(answer), "查询成功", c);
}

void AuthorityBtnApi::SetAuthorityBtn(http::Context& c) {
    SysAuthorityBtnReq req;
    if (!Bind(c, req)) return;
    if (auto done =
            AuthorityBtnService().SetAuthorityBtn(utils::GetUserAuthorityId(c, middleware::ConfiguredHeaderToken()),
                                                  req.AuthorityId, req.MenuID, req.Selected);
        !done) {
        LogError("分配失败!", done.error());
        // A role or button beyond the caller's rights is named, so the console says why.
        const utils::Error& e = done.error();
        return FailWithMessage(e.kind == utils::ErrorKind::kRefused ? "分配失败 " + e.text : "分配失败", c);
    }
    OkWithMessage("分配成功", c);
}

void AuthorityBtnApi::CanRemoveAuthorityBtn(http::Context& c) {
    if (auto free = AuthorityBtnService().CanRemoveAuthorityBtn(c.Query("id")); !free) {
        LogError("删除失败!", free.error());
        return FailWithMessage("此按钮正在被使用无法删除", c);
    }
    OkWithMessage("删除成功", c);
}

}  // namespace v1::system
