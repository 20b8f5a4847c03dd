/*
 * Creates, changes, deletes and reads media records in the primary database. Each method fetches
 * the database first and then runs its statements inside Capture, which hands back the rows or the
 * error as a Result. The service holds no state between calls beyond its reference to the
 * facilities.
 */
#include "service/media/media.h"

#include <memory>
#include <utility>

#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/found.h"

namespace service::media {

namespace {

using model::media::Media;

}  // namespace

utils::Result<void> MediaService::CreateMedia(Media media) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<Media>().Create(media); });
}

utils::Result<void> MediaService::DeleteMedia(const Media& media) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<Media>().Delete(media); });
}

utils::Result<void> MediaService::DeleteMediaByIds(const std::vector<std::int64_t>& ids) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        // An empty list deletes nothing; the statement is not run with an empty set.
        if (ids.empty()) return;
        db->Model<Media>().Where("id IN ?", ids).Delete();
    });
}

utils::Result<void> MediaService::UpdateMedia(Media media) {
    auto db = env_.RequirePrimaryDB();
    // Save writes zero and empty fields as well, so the caller must pass the complete record and
    // not just the changed fields.
    return Capture([&] { db->Model<Media>().Save(media); });
}

utils::Result<Media> MediaService::GetMedia(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<Media> {
        auto found = db->Model<Media>().Where("id = ?", id).TryFirst();
        // Found turns an absent row into the "not found" error, which Capture's lambda returns as
        // a value.
        return Found(std::move(found));
    });
}

utils::Result<Page<Media>> MediaService::GetMediaInfoList(const model::media::request::MediaSearch& search) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        auto q = db->Model<Media>();
        // A single bound is ignored. BETWEEN includes both ends.
        if (search.StartCreatedAt && search.EndCreatedAt)
            q.Where("created_at BETWEEN ? AND ?", *search.StartCreatedAt, *search.EndCreatedAt);
        Page<Media> out;
        // Counted before paging, so the total is that of the whole filter.
        out.total = q.Count();
        q.Page(search.page, search.page_size);
        out.list = q.Find();
        return out;
    });
}

}  // namespace service::media
