/*
 * Moves menu rows between JSON and workbook files on the server, and sends such files to the
 * client. File names given by the client go through PathIn before use, and a name it rejects is
 * answered with its text. Import and load are separate calls: the first hands the upload to the
 * service to keep, the second asks the service for rows and takes no input from the request.
 */
#include "api/v1/example/exa_excel.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "api/v1/system/console_binding.h"
#include "model/example/exa_excel.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/example/exa_excel.h"

namespace v1::example {

namespace {

// Passed explicitly by the export; the template download calls FileAttachment without a type.
constexpr std::string_view kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

}  // namespace

void ExcelApi::ExportExcel(http::Context& c) {
    model::example::ExcelInfo info;
    if (!system::Bind(c, info)) return;
    auto path = excel_.PathIn(info.FileName);
    if (!path) return answers_.Refusal(c, path.error().text);
    // The workbook is written to disk first and sent from there, so a failed conversion can still
    // be answered as an ordinary failure.
    if (auto done = excel_.ParseInfoList2Excel(info.InfoList, *path); !done)
        return answers_.Failure(c, done.error(), Logged::kMessage, "转换Excel失败!", "转换Excel失败");
    c.SetHeader("success", "true");
    // The export is a workbook whatever its name ends with.
    c.FileAttachment(*path, info.FileName, kWorkbookType);
}

void ExcelApi::ImportExcel(http::Context& c) {
    // The multipart reader has already streamed the part to a temporary file; it is moved, never read here.
    const http::FormFile* file = c.GetFormFile("file");
    if (file == nullptr) {
        const std::string& why = c.FormError();
        return answers_.Failure(c, utils::Failure(why.empty() ? std::string("no form file \"file\"") : why),
                                "接收文件失败!", "接收文件失败");
    }
    // A workbook that cannot be kept is logged; the import still answers success, as it always has.
    if (auto saved = excel_.SaveImport(file->path); !saved)
        answers_.env().Log().Error("保存导入文件失败!", {{"error", saved.error().message}});
    answers_.Ok(c, "导入成功");
}

void ExcelApi::LoadExcel(http::Context& c) {
    auto menus = excel_.ParseExcel2InfoList();
    if (!menus) return answers_.Failure(c, menus.error(), Logged::kMessage, "加载数据失败!", "加载数据失败");
    // All parsed rows go out in one answer, and the paging values are fixed: 12 rows give total
    // 12, page 1 and size 999.
    const auto total = static_cast<std::int64_t>(menus->size());
    answers_.Page(c, binding::ToJson(*menus), total, 1, 999, "加载数据成功");
}

void ExcelApi::DownloadTemplate(http::Context& c) {
    auto path = excel_.PathIn(c.Query("fileName"));
    if (!path) return answers_.Refusal(c, path.error().text);
    std::error_code ec;
    // This overload reports trouble through ec and does not throw for it. A missing file may show
    // as an error or as a not-found status, so both are tested; the same status then serves the
    // directory test.
    auto status = std::filesystem::status(*path, ec);
    if (ec || !std::filesystem::exists(status))
        return answers_.Failure(c, utils::Failure(ec ? ec.message() : std::string("no such file")), "文件不存在!",
                                "文件不存在");
    // A directory passes the existence test above, so it needs a refusal of its own.
    if (std::filesystem::is_directory(status))
        return answers_.Failure(c, utils::Failure(*path), "不支持下载文件夹!", "不支持下载文件夹");
    // Set after the last failure exit, so failure answers from this handler do not carry it.
    c.SetHeader("success", "true");
    c.FileAttachment(*path, c.Query("fileName"));
}

}  // namespace v1::example
