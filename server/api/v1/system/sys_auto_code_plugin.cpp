#include "api/v1/system/sys_auto_code_plugin.h"

#include <nlohmann/json.hpp>

#include "global/global.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_auto_plug.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_auto_code_plugin.h"

namespace v1::system {

using common::response::FailWithMessage;
using service::system::AutoCodePluginService;

void AutoCodePluginApi::CreatePlug(http::Context& c) {
    model::system::request::AutoPlugReq request;
    const auto body = nlohmann::json::parse(c.Body(), nullptr, false);
    if (body.is_discarded()) return FailWithMessage("invalid JSON body", c);
    try {
        binding::FromJson(body, request);
    } catch (const std::exception& e) {
        return FailWithMessage(e.what(), c);
    }
    if (auto made = AutoCodePluginService().CreatePlug(std::move(request)); !made) {
        const utils::Error& e = made.error();
        global::Log().Error("预览失败!", {{"error", e.message.empty() ? e.text : e.message}});
        // A plug-in of that name is there already: say so, the scaffold wrote nothing.
        if (e.kind == utils::ErrorKind::kConflict) return FailWithMessage(e.text, c);
        return FailWithMessage("预览失败", c);
    }
    common::response::Ok(c);
}

void AutoCodePluginApi::InstallPlugin(http::Context& c) {
    const http::FormFile* file = c.GetFormFile("plug");
    if (file == nullptr) {
        const std::string& why = c.FormError();
        return FailWithMessage(why.empty() ? std::string("no form file \"plug\"") : why, c);
    }
    auto installed = AutoCodePluginService().InstallPlugin(file->path, file->filename);
    if (!installed) {
        const utils::Error& e = installed.error();
        return FailWithMessage(e.message.empty() ? e.text : e.message, c);
    }
    const int web = installed->web;
    const int server = installed->server;
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    data.push_back({{"code", web},
                    {"msg", web == -1 ? "web端插件未成功安装，请按照文档自行解压安装，如果为纯后端插件请忽略此条提示"
                                      : "web插件安装成功"}});
    data.push_back(
        {{"code", server},
         {"msg", server == -1 ? "server端插件未成功安装，请按照文档自行解压安装，如果为纯前端插件请忽略此条提示"
                              : "server插件安装成功"}});
    common::response::OkWithData(data, c);
}

}  // namespace v1::system
