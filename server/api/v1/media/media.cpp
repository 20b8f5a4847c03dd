#include "api/v1/media/media.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "global/global.h"
#include "model/common/request/common.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/media/media.h"
#include "model/media/request/media_search.h"
#include "model/media/response/media.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/media/media.h"

namespace v1::media {

namespace {

using common::response::FailWithMessage;
using common::response::OkWithDetailed;
using common::response::OkWithMessage;
using model::media::Media;
using service::media::MediaService;
using v1::system::Bind;
using v1::system::BindQueryRecord;
using v1::system::FailLogged;

}  // namespace

void MediaApi::CreateMedia(http::Context& c) {
    Media media;
    if (!Bind(c, media)) return;
    if (auto done = MediaService().CreateMedia(std::move(media)); !done)
        return FailLogged(done.error(), "general.creationFail", "general.creationFailErr", c);
    OkWithMessage(global::Translate("general.createSuccss"), c);
}

void MediaApi::DeleteMedia(http::Context& c) {
    Media media;
    if (!Bind(c, media)) return;
    if (auto done = MediaService().DeleteMedia(media); !done)
        return FailLogged(done.error(), "general.deleteFail", "general.deletFailErr", c);
    OkWithMessage(global::Translate("general.deleteSuccess"), c);
}

void MediaApi::DeleteMediaByIds(http::Context& c) {
    common::request::IdsReq ids;
    if (auto error = common::request::BindJSON(c, ids); !error.empty()) return FailWithMessage(error, c);
    if (auto done = MediaService().DeleteMediaByIds(ids.ids); !done)
        return FailLogged(done.error(), "sys_operation_record.batchDeleteFail",
                          "sys_operation_record.batchDeleteFailErr", c);
    OkWithMessage(global::Translate("sys_operation_record.batchDeleteSuccess"), c);
}

void MediaApi::UpdateMedia(http::Context& c) {
    Media media;
    if (!Bind(c, media)) return;
    if (auto done = MediaService().UpdateMedia(std::move(media)); !done)
        return FailLogged(done.error(), "general.updateFail", "general.updateFailErr", c);
    OkWithMessage(global::Translate("general.updateSuccess"), c);
}

void MediaApi::FindMedia(http::Context& c) {
    Media query;
    if (!BindQueryRecord(c, query)) return;
    auto found = MediaService().GetMedia(query.ID);
    if (!found) return FailLogged(found.error(), "general.queryFail", "general.queryFailErr", c);
    model::media::response::MediaResponse answer{std::move(*found)};
    OkWithDetailed(binding::ToJson(answer), global::Translate("general.querySuccess"), c);
}

void MediaApi::GetMediaList(http::Context& c) {
    model::media::request::MediaSearch search;
    if (!BindQueryRecord(c, search)) return;
    auto found = MediaService().GetMediaInfoList(search);
    if (!found) return FailLogged(found.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    result.list = binding::ToJson(found->list);
    result.total = found->total;
    result.page = search.page;
    result.page_size = search.page_size;
    OkWithDetailed(nlohmann::ordered_json(result), global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::media
