// Handlers of usage metering: run the metering task now, list the raw counters, drain the notification queue. All three
// are reached only through the service-key guard.
#include "api/v1/system/sys_metering.h"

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

void MeteringApi::GetPgConsumption(http::Context& c) {
    auto r = consumption_.GetUserConsumptionToWas();
    if (!r) return answers_.Failure(c, r.error());
    answers_.Coded(c, kOk, nlohmann::ordered_json(kDone), kDone);
}

void MeteringApi::GetPgConsumptionList(http::Context& c) {
    auto r = consumption_.GetUserConsumptionInfoList();
    if (!r) return answers_.Failure(c, r.error());
    answers_.Coded(c, kOk, binding::ToJson(r->list), kDone);
}

void MeteringApi::UserSqsMessage(http::Context& c) {
    auto r = consumption_.UserSqsMessage();
    if (!r) return answers_.Failure(c, r.error());
    answers_.Coded(c, kOk, nlohmann::ordered_json(kDone), kDone);
}

}  // namespace v1::system
