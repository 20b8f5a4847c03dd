/*
 * Keeps the media library's file records in step with the objects in the storage back end. An
 * upload goes to the back end first, and the URL and key it answers with then go into the record;
 * a delete reads the record, removes the object under its key and then removes the row. Listing
 * and renaming touch the database alone. Database statements run inside Capture, so callers get
 * their outcome as a Result.
 */
#include "service/example/exa_file_upload_download.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/found.h"
#include "utils/upload/oss.h"

namespace service::example {

namespace {
using model::example::ExaFileUploadAndDownload;
}  // namespace

std::string FileUploadAndDownloadService::TagOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "photo.tar.gz" gives "gz" and "README" gives "README". A name ending in a dot gives an empty
    // tag, since substr may start exactly at the end.
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

utils::Result<ExaFileUploadAndDownload> FileUploadAndDownloadService::UploadFile(const upload::FilePart& file,
                                                                                 std::string_view no_save) {
    auto stored = upload::NewOss(env_.Config(), env_.Log())->UploadFile(file);
    if (!stored) return stored.error();
    // The object is already stored at this point. Any value but "0", an empty one included, leaves
    // it without a record.
    if (no_save != "0") return ExaFileUploadAndDownload{};
    ExaFileUploadAndDownload record;
    record.Name = file.filename;
    record.Url = stored->url;
    record.Tag = TagOf(file.filename);
    record.Key = stored->key;
    // Upload inserts its own copy, so an ID set during the insert does not reach the record
    // returned below.
    if (auto done = Upload(record); !done) return done.error();
    return record;
}

utils::Result<void> FileUploadAndDownloadService::Upload(ExaFileUploadAndDownload file) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<ExaFileUploadAndDownload>().Create(file); });
}

utils::Result<Page<ExaFileUploadAndDownload>> FileUploadAndDownloadService::GetFileRecordInfoList(
    const common::request::PageInfo& page) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        auto q = db->Model<ExaFileUploadAndDownload>();
        if (!page.keyword.empty()) q.Where("name LIKE ?", "%" + page.keyword + "%");
        Page<ExaFileUploadAndDownload> out;
        // Counted before the page is applied, so the total covers all matches and not just one
        // page.
        out.total = q.Count();
        q.Page(page.page, page.page_size).Order("updated_at", sql::Dir::Desc);
        out.list = q.Find();
        return out;
    });
}

utils::Result<void> FileUploadAndDownloadService::EditFileName(const ExaFileUploadAndDownload& file) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        // Looking the row up first turns an unknown ID into "not found"; the update alone would
        // just match no row.
        auto stored = db->Model<ExaFileUploadAndDownload>().Where("id = ?", file.ID).TryFirst();
        if (!stored) return RowNotFound();
        db->Model<ExaFileUploadAndDownload>().Where("id = ?", stored->ID).Update("name", file.Name);
        return {};
    });
}

utils::Result<void> FileUploadAndDownloadService::DeleteFile(const ExaFileUploadAndDownload& file) {
    auto db = env_.RequirePrimaryDB();
    auto stored = Capture([&] { return Found(db->Model<ExaFileUploadAndDownload>().Where("id = ?", file.ID).TryFirst()); });
    if (!stored) return stored.error();
    // The key comes from the stored row, not from the caller's `file`, of which only the ID is
    // used. The object goes first because the row holds the key needed to try again.
    if (auto gone = upload::NewOss(env_.Config(), env_.Log())->DeleteFile(stored->Key); !gone)
        return utils::Refusal(utils::ErrorKind::kFailed, "文件删除失败", {}, gone.error().message);
    return Capture([&] { db->Model<ExaFileUploadAndDownload>().Unscoped().Where("id = ?", stored->ID).Delete(); });
}

}  // namespace service::example
