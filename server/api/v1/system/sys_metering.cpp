// Handlers of usage metering: run the metering task now, list the raw counters, drain the notification queue. All three
// are reached only through the service-key guard.
#include "api/v1/system/base_api.h"

#include <nlohmann/json.hpp>

#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "platform/binding/json.h"
#include "service/customer/user_consumption_service.h"

namespace v1::system {

namespace {

constexpr int kOk = 200;
constexpr const char* kDone = "成功";

}  // namespace

void BaseApi::GetPgConsumption(http::Context& c) {
    auto r = service::customer::UserConsumptionService().GetUserConsumptionToWas();
    if (!r) return common::response::FailWithError(r.error(), c);
    common::response::Result(kOk, nlohmann::ordered_json(kDone), kDone, c);
}

void BaseApi::GetPgConsumptionList(http::Context& c) {
    auto r = service::customer::UserConsumptionService().GetUserConsumptionInfoList();
    if (!r) return common::response::FailWithError(r.error(), c);
    common::response::Result(kOk, binding::ToJson(r->list), kDone, c);
}

void BaseApi::UserSqsMessage(http::Context& c) {
    auto r = service::customer::UserConsumptionService().UserSqsMessage();
    if (!r) return common::response::FailWithError(r.error(), c);
    common::response::Result(kOk, nlohmann::ordered_json(kDone), kDone, c);
}

}  // namespace v1::system
