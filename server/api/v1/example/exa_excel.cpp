#include "api/v1/example/exa_excel.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "api/v1/system/console_binding.h"
#include "global/global.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/example/exa_excel.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/example/exa_excel.h"

namespace v1::example {

namespace {

using common::response::FailWithMessage;
using service::example::ExcelService;

constexpr std::string_view kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

void LogError(std::string_view message, const utils::Error& error) {
    global::Log().Error(message, {{"error", error.message.empty() ? error.text : error.message}});
}

}  // namespace

void ExcelApi::ExportExcel(http::Context& c) {
    model::example::ExcelInfo info;
    if (!system::Bind(c, info)) return;
    auto path = ExcelService::PathIn(info.FileName);
    if (!path) return FailWithMessage(path.error().text, c);
    if (auto done = ExcelService().ParseInfoList2Excel(info.InfoList, *path); !done) {
        LogError("转换Excel失败!", done.error());
        return FailWithMessage("转换Excel失败", c);
    }
    c.SetHeader("success", "true");
    // The export is a workbook whatever its name ends with.
    c.FileAttachment(*path, info.FileName, kWorkbookType);
}

void ExcelApi::ImportExcel(http::Context& c) {
    // The multipart reader has already streamed the part to a temporary file; it is moved, never read here.
    const http::FormFile* file = c.GetFormFile("file");
    if (file == nullptr) {
        const std::string& why = c.FormError();
        global::Log().Error("接收文件失败!", {{"error", why.empty() ? std::string("no form file \"file\"") : why}});
        return FailWithMessage("接收文件失败", c);
    }
    if (auto saved = ExcelService().SaveImport(file->path); !saved)
        global::Log().Error("保存导入文件失败!", {{"error", saved.error().message}});
    common::response::OkWithMessage("导入成功", c);
}

void ExcelApi::LoadExcel(http::Context& c) {
    auto menus = ExcelService().ParseExcel2InfoList();
    if (!menus) {
        LogError("加载数据失败!", menus.error());
        return FailWithMessage("加载数据失败", c);
    }
    common::response::PageResult result;
    result.list = binding::ToJson(*menus);
    result.total = static_cast<std::int64_t>(menus->size());
    result.page = 1;
    result.page_size = 999;
    common::response::OkWithDetailed(nlohmann::ordered_json(result), "加载数据成功", c);
}

void ExcelApi::DownloadTemplate(http::Context& c) {
    auto path = ExcelService::PathIn(c.Query("fileName"));
    if (!path) return FailWithMessage(path.error().text, c);
    std::error_code ec;
    auto status = std::filesystem::status(*path, ec);
    if (ec || !std::filesystem::exists(status)) {
        global::Log().Error("文件不存在!", {{"error", ec ? ec.message() : std::string("no such file")}});
        return FailWithMessage("文件不存在", c);
    }
    if (std::filesystem::is_directory(status)) {
        global::Log().Error("不支持下载文件夹!", {{"error", *path}});
        return FailWithMessage("不支持下载文件夹", c);
    }
    c.SetHeader("success", "true");
    c.FileAttachment(*path, c.Query("fileName"));
}

}  // namespace v1::example
