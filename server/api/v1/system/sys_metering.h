#pragma once
// MeteringApi: usage metering (/base/get-pg-consumption, /base/user-pg-consumption-list,
// /base/user-aws-sqs-message), reached only through the service-key guard.
#include "api/v1/answers.h"
#include "service/customer/user_consumption_service.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}

namespace v1::system {

class MeteringApi {
public:
    MeteringApi(const runtime::Facilities& env, service::customer::UserConsumptionService& consumption) : env_(env), answers_(env), consumption_(consumption) {}

    void GetPgConsumption(http::Context& c);      // runs the metering task now
    void GetPgConsumptionList(http::Context& c);  // the raw counters
    void UserSqsMessage(http::Context& c);        // drains the notification queue

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::customer::UserConsumptionService& consumption_;
};

}  // namespace v1::system
