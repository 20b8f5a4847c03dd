#include "api/v1/example/exa_breakpoint_continue.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "global/global.h"
#include "model/common/response/response.h"
#include "model/example/exa_breakpoint_continue.h"
#include "model/example/response/exa_breakpoint_continue.h"
#include "platform/binding/json.h"
#include "platform/crypto/digest.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/example/exa_breakpoint_continue.h"

namespace v1::example {

namespace {

using common::response::FailWithMessage;
using common::response::OkWithMessage;
using service::example::BreakpointContinueService;

// A decimal integer with an optional sign; 0 for anything else.
std::int64_t Decimal(std::string_view text) {
    const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = signed_text ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

// Logs `message` with the error's text (and its cause, when it has one).
void LogError(std::string_view message, const utils::Error& e) {
    std::string text = e.text;
    if (!e.message.empty()) text += text.empty() ? e.message : ": " + e.message;
    if (e.cause.empty())
        global::Log().Error(message, {{"error", text}});
    else
        global::Log().Error(message, {{"error", text}, {"cause", e.cause}});
}

// Logs "<text>!" and answers failure "<text>".
void Fail(const std::string& text, const utils::Error& e, http::Context& c) {
    LogError(text + "!", e);
    FailWithMessage(text, c);
}

}  // namespace

void BreakpointContinueApi::BreakpointContinue(http::Context& c) {
    const std::string file_md5 = c.PostForm("fileMd5");
    const std::string file_name = c.PostForm("fileName");
    const std::string chunk_md5 = c.PostForm("chunkMd5");
    const std::int64_t chunk_number = Decimal(c.PostForm("chunkNumber"));
    const std::int64_t chunk_total = Decimal(c.PostForm("chunkTotal"));

    // The multipart reader has streamed the chunk to a temporary file: it is hashed and copied from there.
    const http::FormFile* file = c.GetFormFile("file");
    if (file == nullptr) {
        const std::string& why = c.FormError();
        return Fail("接收文件失败", utils::Failure(why.empty() ? "no form file \"file\"" : why), c);
    }
    BreakpointContinueService service;
    // Names become paths and numbers bound the work: both are refused before anything is recorded.
    if (auto names = BreakpointContinueService::CheckNames(file_md5, file_name); !names)
        return Fail("断点续传失败", names.error(), c);
    if (auto bounds = BreakpointContinueService::CheckChunk(chunk_number, chunk_total, file->size); !bounds)
        return Fail(bounds.error().text, bounds.error(), c);

    const auto md5 = crypto::Md5HexOfFile(file->path);
    if (!md5) return Fail("文件读取失败", utils::Failure("cannot read " + file->path), c);
    if (*md5 != chunk_md5)
        return Fail("检查md5失败", utils::Failure("the chunk's MD5 is " + *md5 + ", not " + chunk_md5), c);

    auto record = service.FindOrCreateFile(file_md5, file_name, chunk_total);
    if (!record) return Fail("查找或创建记录失败", record.error(), c);
    auto path = service.BreakPointContinue(file->path, file_md5, file_name, chunk_number);
    if (!path) return Fail("断点续传失败", path.error(), c);
    if (auto made = service.CreateFileChunk(record->ID, *path, chunk_number); !made)
        return Fail("创建文件记录失败", made.error(), c);
    OkWithMessage("切片创建成功", c);
}

void BreakpointContinueApi::FindFile(http::Context& c) {
    const std::int64_t chunk_total = Decimal(c.Query("chunkTotal"));
    if (auto bounds = BreakpointContinueService::CheckTotal(chunk_total); !bounds)
        return Fail("查找失败", bounds.error(), c);
    auto file = BreakpointContinueService().FindOrCreateFile(c.Query("fileMd5"), c.Query("fileName"), chunk_total);
    if (!file) return Fail("查找失败", file.error(), c);
    model::example::response::FileResponse answer{std::move(*file)};
    common::response::OkWithDetailed(binding::ToJson(answer), "查找成功", c);
}

void BreakpointContinueApi::BreakpointContinueFinish(http::Context& c) {
    const std::string file_md5 = c.Query("fileMd5");
    const std::string file_name = c.Query("fileName");
    model::example::response::FilePathResponse answer{BreakpointContinueService::JoinedPath(file_name)};
    auto made = BreakpointContinueService().MakeFile(file_name, file_md5);
    if (!made) {
        LogError("文件创建失败!", made.error());
        return common::response::FailWithDetailed(binding::ToJson(answer), "文件创建失败", c);
    }
    answer.FilePath = std::move(*made);  // another file's content may hold the name: the joined file's own path
    common::response::OkWithDetailed(binding::ToJson(answer), "文件创建成功", c);
}

void BreakpointContinueApi::RemoveChunk(http::Context& c) {
    model::example::ExaFile file;
    if (!v1::system::Bind(c, file)) return;
    BreakpointContinueService service;
    if (auto removed = service.RemoveChunk(file.FileMd5); !removed) {
        LogError("缓存切片删除失败!", removed.error());
        return FailWithMessage("缓存切片删除失败", c);
    }
    if (auto done = service.DeleteFileChunk(file.FileMd5, file.FilePath); !done) {
        const utils::Error& e = done.error();
        const std::string text = e.text.empty() ? e.message : e.text;
        global::Log().Error(text);
        return FailWithMessage(text, c);
    }
    OkWithMessage("缓存切片删除成功", c);
}

}  // namespace v1::example
