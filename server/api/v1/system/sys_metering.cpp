// Handlers of usage metering: run the metering task now, list the raw counters, drain the notification queue. All three
// are reached only through the service-key guard.
#include "api/v1/system/base_api.h"

#include <nlohmann/json.hpp>

#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/log/logger.h"
#include "platform/http/context.h"
#include "platform/binding/json.h"
#include "service/customer/user_consumption_service.h"

namespace v1::system {

namespace {

constexpr int kOk = 200;
constexpr const char* kDone = "成功";

// Until these handlers are built with their service at start-up, they share one built on first use.
service::customer::UserConsumptionService& Metering() {
    static service::customer::UserConsumptionService service{global::Facilities()};
    return service;
}

}  // namespace

void BaseApi::GetPgConsumption(http::Context& c) {
    auto r = Metering().GetUserConsumptionToWas();
    if (!r) return common::response::FailWithError(global::Log(), r.error(), c);
    common::response::Result(kOk, nlohmann::ordered_json(kDone), kDone, c);
}

void BaseApi::GetPgConsumptionList(http::Context& c) {
    auto r = Metering().GetUserConsumptionInfoList();
    if (!r) return common::response::FailWithError(global::Log(), r.error(), c);
    common::response::Result(kOk, binding::ToJson(r->list), kDone, c);
}

void BaseApi::UserSqsMessage(http::Context& c) {
    auto r = Metering().UserSqsMessage();
    if (!r) return common::response::FailWithError(global::Log(), r.error(), c);
    common::response::Result(kOk, nlohmann::ordered_json(kDone), kDone, c);
}

}  // namespace v1::system
