#include "api/v1/media/collect.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "api/v1/system/console_failure.h"
#include "config/server.h"
#include "global/global.h"
#include "model/common/response/page_result.h"
#include "model/common/response/response.h"
#include "model/media/request/media_search.h"
#include "platform/http/context.h"
#include "platform/log/stdout_writer.h"
#include "service/media/collect.h"

namespace v1::media {

void CollectApi::StartCollect(http::Context& c) {
    // The whole search form is bound (its errors answered), but only the paging is echoed.
    model::media::request::MediaSearch page;
    if (!v1::system::BindQueryRecord(c, page)) return;
    const auto cfg = global::Config();
    service::media::CollectSettings settings;
    settings.driver_path = cfg->system.chromedriver_path;
    settings.driver_port = static_cast<int>(cfg->system.chromedriver_port);
    settings.page_url = cfg->system.collect_page_url;
    const service::media::CollectOutput output{[](const std::string& line) { logging::StdoutLine(line); },
                                               [](const std::string& line) { logging::StderrLine(line); }};
    if (auto done = service::media::CollectService().StartCollect(settings, output); !done)
        return v1::system::FailLogged(done.error(), "general.getDataFail", "general.getDataFailErr", c);
    common::response::PageResult result;
    result.list = nullptr;
    result.page = page.page;
    result.page_size = page.page_size;
    common::response::OkWithDetailed(result, global::Translate("general.getDataSuccess"), c);
}

}  // namespace v1::media
