#include "api/v1/example/exa_file_upload_download.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "global/global.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/example/exa_file_upload_and_download.h"
#include "model/example/response/exa_file_upload_and_download.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/example/exa_file_upload_download.h"
#include "utils/upload/oss.h"

namespace v1::example {

namespace {

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::example::ExaFileUploadAndDownload;
using service::example::FileUploadAndDownloadService;
using v1::system::Bind;

// Logs `message` with the error's text (and its cause, when it has one).
void LogError(std::string_view message, const utils::Error& e) {
    std::string text = e.text;
    if (!e.message.empty()) text += text.empty() ? e.message : ": " + e.message;
    if (e.cause.empty())
        global::Log().Error(message, {{"error", text}});
    else
        global::Log().Error(message, {{"error", text}, {"cause", e.cause}});
}

}  // namespace

void FileUploadAndDownloadApi::UploadFile(http::Context& c) {
    // The multipart reader has streamed the part to a temporary file; the store reads it from there.
    const http::FormFile* file = c.GetFormFile("file");
    if (file == nullptr) {
        const std::string& why = c.FormError();
        global::Log().Error("接收文件失败!", {{"error", why.empty() ? std::string("no form file \"file\"") : why}});
        return FailWithMessage("接收文件失败", c);
    }
    upload::FilePart part;
    part.filename = file->filename;
    part.size = file->size;
    part.content_type = file->content_type;
    part.headers = file->headers.items();
    part.path = file->path;
    auto stored = FileUploadAndDownloadService().UploadFile(part, c.DefaultQuery("noSave", "0"));
    if (!stored) {
        LogError("修改数据库链接失败!", stored.error());
        return FailWithMessage("修改数据库链接失败", c);
    }
    model::example::response::ExaFileResponse answer{std::move(*stored)};
    OkWithDetailed(binding::ToJson(answer), "上传成功", c);
}

void FileUploadAndDownloadApi::GetFileList(http::Context& c) {
    common::request::PageInfo page;
    if (!Bind(c, page)) return;
    auto found = FileUploadAndDownloadService().GetFileRecordInfoList(page);
    if (!found) {
        LogError(global::Translate("general.getDataFail"), found.error());
        return FailWithMessage(global::Translate("general.getDataFailErr"), c);
    }
    common::response::PageResult result;
    result.list = binding::ToJson(found->list);
    result.total = found->total;
    result.page = page.page;
    result.page_size = page.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

void FileUploadAndDownloadApi::DeleteFile(http::Context& c) {
    ExaFileUploadAndDownload file;
    if (!Bind(c, file)) return;
    if (auto done = FileUploadAndDownloadService().DeleteFile(file); !done) {
        LogError(global::Translate("general.deleteFail"), done.error());
        return FailWithMessage(global::Translate("general.deletFailErr"), c);
    }
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void FileUploadAndDownloadApi::EditFileName(http::Context& c) {
    ExaFileUploadAndDownload file;
    if (!Bind(c, file)) return;
    if (auto done = FileUploadAndDownloadService().EditFileName(file); !done) {
        LogError("编辑失败!", done.error());
        return FailWithMessage("编辑失败", c);
    }
    OkWithMessage("编辑成功", c);
}

}  // namespace v1::example
