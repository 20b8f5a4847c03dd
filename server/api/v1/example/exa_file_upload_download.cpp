/*
 * Passes uploads and the upkeep of their records to files_, and wraps what comes back in an
 * answer. An upload arrives as a multipart form and is described to the service by an
 * upload::FilePart; the other handlers bind a page or a file record from the request. Each handler
 * stops at its first failure, and a bind that fails has already been answered.
 */
#include "api/v1/example/exa_file_upload_download.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "model/common/request/common.h"
#include "model/example/exa_file_upload_and_download.h"
#include "model/example/response/exa_file_upload_and_download.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/example/exa_file_upload_download.h"
#include "utils/upload/oss.h"

namespace v1::example {

namespace {

using model::example::ExaFileUploadAndDownload;
using v1::system::Bind;

}  // namespace

void FileUploadAndDownloadApi::UploadFile(http::Context& c) {
    // The multipart reader has streamed the part to a temporary file; the store reads it from there.
    const http::FormFile* file = c.GetFormFile("file");
    // A null pointer means there is no part to store. The form reader's error explains why if it
    // has one, otherwise the fixed text is used.
    if (file == nullptr) {
        const std::string& why = c.FormError();
        return answers_.Failure(c, utils::Failure(why.empty() ? std::string("no form file \"file\"") : why),
                                "接收文件失败!", "接收文件失败");
    }
    // The part carries the temporary file's path and not its content, so that file must still
    // exist while UploadFile runs.
    upload::FilePart part;
    part.filename = file->filename;
    part.size = file->size;
    part.content_type = file->content_type;
    part.headers = file->headers.items();
    part.path = file->path;
    // noSave is passed on as text and becomes "0" when the query leaves it out; its meaning is
    // left to the service.
    auto stored = files_.UploadFile(part, c.DefaultQuery("noSave", "0"));
    if (!stored)
        return answers_.Failure(c, stored.error(), Logged::kTextAndMessage, "修改数据库链接失败!",
                                "修改数据库链接失败");
    // The stored record is moved into the answer, so stored must not be read after this.
    model::example::response::ExaFileResponse answer{std::move(*stored)};
    answers_.Data(c, binding::ToJson(answer), "上传成功");
}

void FileUploadAndDownloadApi::GetFileList(http::Context& c) {
    common::request::PageInfo page;
    // The paging is taken as bound, with no rule check in this handler, and is echoed in the
    // answer below.
    if (!Bind(c, page)) return;
    auto found = files_.GetFileRecordInfoList(page);
    if (!found)
        return answers_.Failure(c, found.error(), Logged::kTextAndMessage, "general.getDataFail",
                                "general.getDataFailErr");
    answers_.Page(c, binding::ToJson(found->list), found->total, page.page, page.page_size, "general.getDataSuccess");
}

void FileUploadAndDownloadApi::DeleteFile(http::Context& c) {
    ExaFileUploadAndDownload file;
    if (!Bind(c, file)) return;
    // The whole bound record goes to the service, not just its ID.
    if (auto done = files_.DeleteFile(file); !done)
        return answers_.Failure(c, done.error(), Logged::kTextAndMessage, "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void FileUploadAndDownloadApi::EditFileName(http::Context& c) {
    ExaFileUploadAndDownload file;
    if (!Bind(c, file)) return;
    // The same record type carries both the ID of the file and its new name, so one bind is
    // enough.
    if (auto done = files_.EditFileName(file); !done)
        return answers_.Failure(c, done.error(), Logged::kTextAndMessage, "编辑失败!", "编辑失败");
    answers_.Ok(c, "编辑成功");
}

}  // namespace v1::example
