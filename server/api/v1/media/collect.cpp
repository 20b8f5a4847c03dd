/*
 * Starts a collection run with the driver and page settings of the configuration, then answers in
 * the shape of a list page. No rows are returned.
 */
#include "api/v1/media/collect.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "model/media/request/media_search.h"
#include "platform/http/context.h"
#include "platform/log/stdout_writer.h"
#include "runtime/facilities.h"
#include "service/media/collect.h"

namespace v1::media {

void CollectApi::StartCollect(http::Context& c) {
    // The whole search form is bound (its errors answered), but only the paging is echoed.
    model::media::request::MediaSearch page;
    if (!v1::system::BindQueryRecord(c, page)) return;
    // The three settings are read through one cfg, so they come from the same configuration
    // object.
    const auto cfg = answers_.env().Config();
    service::media::CollectSettings settings;
    settings.driver_path = cfg->system.chromedriver_path;
    settings.driver_port = static_cast<int>(cfg->system.chromedriver_port);
    settings.page_url = cfg->system.collect_page_url;
    // The callbacks are given by position: the first writes to standard output, the second to
    // standard error.
    const service::media::CollectOutput output{[](const std::string& line) { logging::StdoutLine(line); },
                                               [](const std::string& line) { logging::StderrLine(line); }};
    if (auto done = collect_.StartCollect(settings, output); !done)
        return answers_.Failure(c, done.error(), "general.getDataFail", "general.getDataFailErr");
    // The list is null and the total 0; a request for page 2 of size 10 gets those two numbers
    // back.
    answers_.Page(c, nullptr, 0, page.page, page.page_size, "general.getDataSuccess");
}

}  // namespace v1::media
