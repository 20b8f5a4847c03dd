#pragma once
// MediaService: the media records (table "media" of the primary database, which must exist).
#include <cstdint>
#include <vector>

#include "model/media/media.h"
#include "model/media/request/media_search.h"
#include "utils/result.h"

namespace service::media {

// One page of media records and the number the filter matches.
struct MediaPage {
    std::vector<model::media::Media> list;
    std::int64_t total = 0;
};

class MediaService {
public:
    utils::Result<void> CreateMedia(model::media::Media media);
    // Soft-deletes the record of media.ID.
    utils::Result<void> DeleteMedia(const model::media::Media& media);
    // Soft-deletes every record among `ids`.
    utils::Result<void> DeleteMediaByIds(const std::vector<std::int64_t>& ids);
    // Writes every column of `media` by its ID.
    utils::Result<void> UpdateMedia(model::media::Media media);
    utils::Result<model::media::Media> GetMedia(std::uint64_t id);
    // The records created between startCreatedAt and endCreatedAt (only when both are given; otherwise all),
    // paged in the database's own order.
    utils::Result<MediaPage> GetMediaInfoList(const model::media::request::MediaSearch& search);
};

}  // namespace service::media
