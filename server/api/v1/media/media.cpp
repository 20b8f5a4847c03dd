/*
 * Turns each media request into one call on the media service and one answer. A handler decodes
 * its input, returns at once if that fails, calls media_, and then answers with the failure or the
 * success. Bind and BindQueryRecord have already answered when they return false, so their callers
 * just return. The id list goes through BindJSON, which only hands back an error text, so that
 * handler sends the refusal itself.
 */
#include "api/v1/media/media.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "model/common/request/common.h"
#include "model/media/media.h"
#include "model/media/request/media_search.h"
#include "model/media/response/media.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/media/media.h"

namespace v1::media {

namespace {

using model::media::Media;
using v1::system::Bind;
using v1::system::BindQueryRecord;

}  // namespace

void MediaApi::CreateMedia(http::Context& c) {
    Media media;
    if (!Bind(c, media)) return;
    // The record is moved into the service, so media must not be read after this call, not even to
    // log a failure.
    if (auto done = media_.CreateMedia(std::move(media)); !done)
        return answers_.Failure(c, done.error(), "general.creationFail", "general.creationFailErr");
    answers_.Ok(c, "general.createSuccss");
}

void MediaApi::DeleteMedia(http::Context& c) {
    Media media;
    if (!Bind(c, media)) return;
    if (auto done = media_.DeleteMedia(media); !done)
        return answers_.Failure(c, done.error(), "general.deleteFail", "general.deletFailErr");
    answers_.Ok(c, "general.deleteSuccess");
}

void MediaApi::DeleteMediaByIds(http::Context& c) {
    common::request::IdsReq ids;
    if (auto error = common::request::BindJSON(c, ids); !error.empty()) return answers_.Refusal(c, error);
    if (auto done = media_.DeleteMediaByIds(ids.ids); !done)
        return answers_.Failure(c, done.error(), "sys_operation_record.batchDeleteFail",
                                "sys_operation_record.batchDeleteFailErr");
    answers_.Ok(c, "sys_operation_record.batchDeleteSuccess");
}

void MediaApi::UpdateMedia(http::Context& c) {
    Media media;
    if (!Bind(c, media)) return;
    if (auto done = media_.UpdateMedia(std::move(media)); !done)
        return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr");
    answers_.Ok(c, "general.updateSuccess");
}

void MediaApi::FindMedia(http::Context& c) {
    Media query;
    if (!BindQueryRecord(c, query)) return;
    // Only the ID of the bound query reaches the lookup; other fields that were bound have no
    // effect.
    auto found = media_.GetMedia(query.ID);
    if (!found) return answers_.Failure(c, found.error(), "general.queryFail", "general.queryFailErr");
    model::media::response::MediaResponse answer{std::move(*found)};
    answers_.Data(c, binding::ToJson(answer), "general.querySuccess");
}

void MediaApi::GetMediaList(http::Context& c) {
    model::media::request::MediaSearch search;
    if (!BindQueryRecord(c, search)) return;
    auto found = media_.GetMediaInfoList(search);
    if (!found) return answers_.Failure(c, found.error(), "general.getDataFail", "general.getDataFailErr");
    // The total comes from the service, while page and page size are echoed from the request.
    answers_.Page(c, binding::ToJson(found->list), found->total, search.page, search.page_size,
                  "general.getDataSuccess");
}

}  // namespace v1::media
