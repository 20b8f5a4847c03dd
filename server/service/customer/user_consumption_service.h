#pragma once
// Usage metering: the cluster's counters per database login (user_consumption in the metadata database), reported per
// main tenant to AWS Marketplace Metering; and the drain of the subscription notification queue (AWS SQS). Called
// concurrently by scheduled runs and by requests; holds no state between runs.
#include <cstdint>
#include <string>
#include <vector>

#include "model/customer/user_consumption.h"
#include "runtime/facilities.h"
#include "service/customer/user_service.h"
#include "service/page.h"
#include "utils/result.h"

namespace service::customer {

// The AWS region of the marketplace and of the queue.
inline constexpr const char* kMeteringRegion = "cn-northwest-1";

// One billing dimension: its name, the counter it bills and how many counter units one billed unit stands for.
struct Dimension {
    const char* name;
    std::int64_t model::customer::UserConsumption::*counter;
    std::int64_t divisor;
};

// In the order the usage records are built.
inline constexpr Dimension kDimensions[] = {
    {"disk_space_MB", &model::customer::UserConsumption::DiskSpaceMB, 1024},
    {"txns_committed", &model::customer::UserConsumption::TxnsCommitted, 1000},
    {"write_rows", &model::customer::UserConsumption::WriteRows, 10000},
    {"queries", &model::customer::UserConsumption::Queries, 100000},
    {"scanned_rows", &model::customer::UserConsumption::ScannedRows, 200000},
    {"txn_write_size", &model::customer::UserConsumption::TxnWriteSize, 1024},
    {"net_io", &model::customer::UserConsumption::NetIo, 1048576},
};


class UserConsumptionService {
public:
    explicit UserConsumptionService(const runtime::Facilities& env) : env_(env), users_(env) {}

    // The metering task: for every main tenant of the tenant tree, the counters of its own login and of its
    // sub-accounts' logins summed, turned into whole billed units per dimension and sent with one BatchMeterUsage call
    // under the tenant's user tag and the product code saas.product-code. Progress and each tenant's outcome go to
    // standard error; one tenant's refused call does not stop the run. Errors: the tenant tree cannot be read, or the
    // metering client cannot be set up. A missing database alias throws DbNoInit.
    utils::Result<void> GetUserConsumptionToWas();

    // Receives one batch from the queue saas.sqs-queue-url (the queue's defaults: at most one message), prints each
    // body on standard output and deletes it. The first failure is printed and returned.
    utils::Result<void> UserSqsMessage();

    // Every row of user_consumption in the metadata database, unfiltered and unpaged, with their count.
    utils::Result<Page<model::customer::UserConsumption>> GetUserConsumptionInfoList();

    // The counters of one login ("<user tag>_<name>"): the row with the lowest cluster_id; zeros when there is none or
    // it cannot be read.
    model::customer::UserConsumption LoginCounters(const std::string& user_tag, const std::string& name);

private:
    const runtime::Facilities& env_;
    UserService users_;
};

}  // namespace service::customer
