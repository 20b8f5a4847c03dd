/*
 * Scaffolds a new plug-in from a JSON description and installs an uploaded one, both through
 * plugins_. Errors here are read message first and text second, except for a name conflict, where
 * text is what the client sees.
 */
#include "api/v1/system/sys_auto_code_plugin.h"

#include <nlohmann/json.hpp>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_auto_plug.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_auto_code_plugin.h"

namespace v1::system {

using service::system::AutoCodePluginService;

void AutoCodePluginApi::CreatePlug(http::Context& c) {
    model::system::request::AutoPlugReq request;
    // With exceptions switched off, parse returns a discarded value for malformed JSON, which the
    // next line tests. Well-formed JSON that doesn't fit the request type shows up later, as an
    // exception from FromJson.
    const auto body = nlohmann::json::parse(c.Body(), nullptr, false);
    if (body.is_discarded()) return answers_.Refusal(c, "invalid JSON body");
    try {
        binding::FromJson(body, request);
    } catch (const std::exception& e) {
        return answers_.Refusal(c, e.what());
    }
    if (auto made = plugins_.CreatePlug(std::move(request)); !made) {
        const utils::Error& e = made.error();
        env_.Log().Error("预览失败!", {{"error", e.message.empty() ? e.text : e.message}});
        // A plug-in of that name is there already: say so, the scaffold wrote nothing.
        if (e.kind == utils::ErrorKind::kConflict) return answers_.Refusal(c, e.text);
        return answers_.Refusal(c, "预览失败");
    }
    common::response::Ok(c);
}

void AutoCodePluginApi::InstallPlugin(http::Context& c) {
    const http::FormFile* file = c.GetFormFile("plug");
    if (file == nullptr) {
        const std::string& why = c.FormError();
        return answers_.Refusal(c, why.empty() ? std::string("no form file \"plug\"") : why);
    }
    // The service gets both the path of the stored upload and the file name given by the client.
    auto installed = plugins_.InstallPlugin(file->path, file->filename);
    if (!installed) {
        const utils::Error& e = installed.error();
        return answers_.Refusal(c, e.message.empty() ? e.text : e.message);
    }
    // Each half reports its own code, and -1 marks a half that was not installed. With web -1 and
    // server 0, the first entry carries the hint to install by hand and the second the success
    // text. The web entry comes first, and the overall answer is a success even when a half is -1.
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
    answers_.Data(c, data, "查询成功");
}

}  // namespace v1::system
