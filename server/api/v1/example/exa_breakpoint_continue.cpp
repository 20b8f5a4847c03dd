/*
 * Takes a file in pieces: each chunk is verified, stored and recorded, a later call joins the
 * chunks, and another removes them and their records. The client drives the sequence and the
 * handlers keep no upload state between calls; what links the calls is the file's MD5, sent again
 * each time. The storage and record work is done by chunks_, while the handlers parse input, keep
 * the order of steps and stop at the first failure with an answer for that step.
 */
#include "api/v1/example/exa_breakpoint_continue.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "model/example/exa_breakpoint_continue.h"
#include "model/example/response/exa_breakpoint_continue.h"
#include "platform/binding/json.h"
#include "platform/crypto/digest.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/example/exa_breakpoint_continue.h"

namespace v1::example {

namespace {

using service::example::BreakpointContinueService;

// A decimal integer with an optional sign; 0 for anything else.
std::int64_t Decimal(std::string_view text) {
    // The sign is set aside so that only digits are checked; "-", "+-5" and "12a" all give 0.
    // Without the check from_chars would stop at the letter and report 12.
    const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = signed_text ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    // from_chars accepts a minus but not a plus, so "+7" must lose its sign first, while "-3"
    // keeps it. front() is valid because digits was not empty.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number that does not fit 64 signed bits, such as 9223372036854775808, sets ec and becomes
    // 0.
    return ec == std::errc() ? value : 0;
}

}  // namespace

// Logs "<text>!" and answers failure "<text>".
void BreakpointContinueApi::Fail(http::Context& c, const std::string& text, const utils::Error& e) const {
    answers_.Failure(c, e, Logged::kTextAndMessage, text + "!", text);
}

void BreakpointContinueApi::BreakpointContinue(http::Context& c) {
    const std::string file_md5 = c.PostForm("fileMd5");
    const std::string file_name = c.PostForm("fileName");
    const std::string chunk_md5 = c.PostForm("chunkMd5");
    // A missing or malformed number becomes 0 here without an error; CheckChunk below decides what
    // to do with it.
    const std::int64_t chunk_number = Decimal(c.PostForm("chunkNumber"));
    const std::int64_t chunk_total = Decimal(c.PostForm("chunkTotal"));

    // The multipart reader has streamed the chunk to a temporary file: it is hashed and copied from there.
    const http::FormFile* file = c.GetFormFile("file");
    // The form reader's own error is preferred when there is one; the fixed text stands in when it
    // is empty.
    if (file == nullptr) {
        const std::string& why = c.FormError();
        return Fail(c, "接收文件失败", utils::Failure(why.empty() ? "no form file \"file\"" : why));
    }
    // Names become paths and numbers bound the work: both are refused before anything is recorded.
    if (auto names = BreakpointContinueService::CheckNames(file_md5, file_name); !names)
        return Fail(c, "断点续传失败", names.error());
    // The answer carries the service's own text here, not a fixed one for the step.
    if (auto bounds = chunks_.CheckChunk(chunk_number, chunk_total, file->size); !bounds)
        return Fail(c, bounds.error().text, bounds.error());

    const auto md5 = crypto::Md5HexOfFile(file->path);
    if (!md5) return Fail(c, "文件读取失败", utils::Failure("cannot read " + file->path));
    // The digests are compared as text, so the client must write the hex digits in the letter case
    // that Md5HexOfFile uses. The test comes before the record and the copy, so a chunk damaged on
    // the way reaches neither.
    if (*md5 != chunk_md5)
        return Fail(c, "检查md5失败", utils::Failure("the chunk's MD5 is " + *md5 + ", not " + chunk_md5));

    // The order matters from here on: the chunk's own record needs the ID from this step and the
    // stored path from the next.
    auto record = chunks_.FindOrCreateFile(file_md5, file_name, chunk_total);
    if (!record) return Fail(c, "查找或创建记录失败", record.error());
    auto path = chunks_.BreakPointContinue(file->path, file_md5, file_name, chunk_number);
    if (!path) return Fail(c, "断点续传失败", path.error());
    if (auto made = chunks_.CreateFileChunk(record->ID, *path, chunk_number); !made)
        return Fail(c, "创建文件记录失败", made.error());
    answers_.Ok(c, "切片创建成功");
}

void BreakpointContinueApi::FindFile(http::Context& c) {
    const std::int64_t chunk_total = Decimal(c.Query("chunkTotal"));
    // The total is checked first because the lookup below can create a record that holds it.
    if (auto bounds = chunks_.CheckTotal(chunk_total); !bounds) return Fail(c, "查找失败", bounds.error());
    auto file = chunks_.FindOrCreateFile(c.Query("fileMd5"), c.Query("fileName"), chunk_total);
    if (!file) return Fail(c, "查找失败", file.error());
    model::example::response::FileResponse answer{std::move(*file)};
    answers_.Data(c, binding::ToJson(answer), "查找成功");
}

void BreakpointContinueApi::BreakpointContinueFinish(http::Context& c) {
    const std::string file_md5 = c.Query("fileMd5");
    const std::string file_name = c.Query("fileName");
    // The expected path is filled in before the join because the failure answer carries it too.
    model::example::response::FilePathResponse answer{BreakpointContinueService::JoinedPath(file_name)};
    auto made = chunks_.MakeFile(file_name, file_md5);
    // The handlers' usual Fail takes no data, so this failure goes to answers_ directly with the
    // path attached.
    if (!made)
        return answers_.Failure(c, binding::ToJson(answer), made.error(), Logged::kTextAndMessage, "文件创建失败!",
                                "文件创建失败");
    answer.FilePath = std::move(*made);  // another file's content may hold the name: the joined file's own path
    answers_.Data(c, binding::ToJson(answer), "文件创建成功");
}

void BreakpointContinueApi::RemoveChunk(http::Context& c) {
    model::example::ExaFile file;
    if (!v1::system::Bind(c, file)) return;
    // Chunks are removed before their records, so when this step fails the records are still
    // untouched.
    if (auto removed = chunks_.RemoveChunk(file.FileMd5); !removed) return Fail(c, "缓存切片删除失败", removed.error());
    if (auto done = chunks_.DeleteFileChunk(file.FileMd5, file.FilePath); !done) {
        // The record's failure is logged and answered in its own words.
        const utils::Error& e = done.error();
        // Falls back to message when the error has no text of its own.
        const std::string& text = e.text.empty() ? e.message : e.text;
        answers_.env().Log().Error(text);
        return answers_.Refusal(c, text);
    }
    answers_.Ok(c, "缓存切片删除成功");
}

}  // namespace v1::example
