#pragma once
// MediaService: the media records (table "media" of the primary database, which must exist).
#include <cstdint>
#include <vector>

#include "model/media/media.h"
#include "model/media/request/media_search.h"
#include "runtime/facilities.h"
#include "service/page.h"
#include "utils/result.h"

namespace service::media {

class MediaService {
public:
    explicit MediaService(const runtime::Facilities& env) : env_(env) {}

    utils::Result<void> CreateMedia(model::media::Media media);
    // Soft-deletes the record of media.ID.
    utils::Result<void> DeleteMedia(const model::media::Media& media);
    // Soft-deletes every record among `ids`.
    utils::Result<void> DeleteMediaByIds(const std::vector<std::int64_t>& ids);
    // Writes every column of `media` by its ID.
    utils::Result<void> UpdateMedia(model::media::Media media);
    // "not found" (kind kNotFound) when no live record has the id.
    utils::Result<model::media::Media> GetMedia(std::uint64_t id);
    // The records created between startCreatedAt and endCreatedAt (only when both are given; otherwise all),
    // paged in the database's own order.
    utils::Result<Page<model::media::Media>> GetMediaInfoList(const model::media::request::MediaSearch& search);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::media
