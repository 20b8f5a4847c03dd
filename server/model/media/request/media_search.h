#pragma once
// The query of the media list: the media fields, a creation-time range (used only when both ends are given) and
// the page.
#include <optional>

#include "model/common/request/common.h"
#include "model/media/media.h"

namespace model::media::request {

struct MediaSearch : Media, common::request::PageInfo {
    std::optional<record::Time> StartCreatedAt;
    std::optional<record::Time> EndCreatedAt;

    static void Describe(record::Schema<MediaSearch>& s) {
        s.Name("MediaSearch");
        s.Columns(record::KeyStyle::None);
        s.Base<Media>();
        s.Base<common::request::PageInfo>();
        s.Field("StartCreatedAt", &MediaSearch::StartCreatedAt).Json("startCreatedAt").Form("startCreatedAt");
        s.Field("EndCreatedAt", &MediaSearch::EndCreatedAt).Json("endCreatedAt").Form("endCreatedAt");
    }
};

}  // namespace model::media::request
