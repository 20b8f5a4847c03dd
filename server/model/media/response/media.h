/*
 * Wraps one media record under the key "remedia" for the find answer; no columns are derived,
 * since the wrapper itself isn't stored.
 */
#pragma once
// Answer of /media/findMedia: {"remedia": Media}.
#include "model/media/media.h"

namespace model::media::response {

struct MediaResponse {
    Media Remedia;

    static void Describe(record::Schema<MediaResponse>& s) {
        s.Name("MediaResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Nested("Remedia", &MediaResponse::Remedia).Json("remedia");
    }
};

}  // namespace model::media::response
