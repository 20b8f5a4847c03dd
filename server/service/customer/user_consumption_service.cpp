/*
 * Turns the usage counters of database logins into billed units for AWS Marketplace Metering, and
 * empties the notification queue one batch per call. For metering, the tenant tree supplies the
 * logins, LoginCounters reads each one, Add sums them per tenant, and the totals are divided into
 * usage records. The table kDimensions drives both the summing and the billing, so an entry added
 * there takes part in both. The two AWS tasks build their clients from Options and turn a failed
 * setup into an error result.
 */
#include "service/customer/user_consumption_service.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "config/server.h"
#include "platform/aws/error.h"
#include "platform/aws/metering.h"
#include "platform/aws/sqs.h"
#include "platform/record/timefmt.h"
#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"
#include "service/found.h"
#include "service/customer/user_service.h"
#include "platform/log/stdout_writer.h"
#include "utils/outbound.h"

namespace service::customer {

namespace {

using model::customer::UserConsumption;

// A receive from the queue may wait up to 20 s for a message (long poll) before it answers: `long_poll` adds that
// wait to the outbound time limit.
aws::ClientOptions Options(const config::Server& settings, bool long_poll = false) {
    aws::ClientOptions o;
    o.region = kMeteringRegion;
    const utils::OutboundLimits limits = utils::Outbound(settings);
    o.connect_timeout = limits.connect_timeout;
    // Only the overall limit grows, not the connect limit: 10 s becomes 30 s for a long poll.
    // Without the extra time the client could give up while the queue is still waiting for a
    // message.
    o.timeout = limits.timeout + (long_poll ? std::chrono::milliseconds(20000) : std::chrono::milliseconds(0));
    return o;
}

// Serves the log only; the client is given the records themselves. ordered_json keeps the keys in
// the order written here.
std::string RecordsJson(const std::vector<aws::UsageRecord>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        list.push_back({{"CustomerIdentifier", r.customer_identifier},
                        {"Dimension", r.dimension},
                        {"Quantity", r.quantity},
                        {"Timestamp",
                         record::FormatRfc3339(std::chrono::time_point_cast<std::chrono::microseconds>(r.timestamp))}});
    }
    // Invalid UTF-8 is replaced because dump would otherwise throw, and the metering loop calls
    // this outside its try, so one bad name would end the run for the remaining tenants.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Adds only the counters named in kDimensions; the other fields of total keep their values.
void Add(UserConsumption& total, const UserConsumption& more) {
    for (const auto& d : kDimensions) total.*d.counter += more.*d.counter;
}

}  // namespace

UserConsumption UserConsumptionService::LoginCounters(const std::string& user_tag, const std::string& name) {
    auto& db = MetadataDb(env_);
    const std::string login = user_tag + "_" + name;
    // Several clusters may report the same login; the one with the lowest cluster_id counts.
    auto row = Capture([&] { return Found(db.Model<UserConsumption>().Where("user_name = ?", login).TryFirst()); });
    if (!row) {
        // A login without a row is ordinary and passes silently; only a failed read is logged,
        // since both give the same zeros.
        if (!row.not_found()) logging::StderrLine("counters of " + login + " unreadable, counted as zero: " + row.error().message);
        return UserConsumption{};
    }
    return std::move(*row);
}

utils::Result<void> UserConsumptionService::GetUserConsumptionToWas() {
    auto tree = users_.GetUserRealtionShip();
    if (!tree) return tree.error();
    // The tree can carry an error from a sub-account lookup even when the call itself succeeded.
    // It ends the run before anything is sent.
    if (tree->error) return *tree->error;

    std::unique_ptr<aws::MeteringClient> client;
    try {
        client = std::make_unique<aws::MeteringClient>(Options(*env_.Config()));
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    const std::string product_code = env_.Config()->saas.product_code;

    for (const auto& tenant : tree->tenants) {
        // Taken once per tenant, so all records of its batch carry the same time.
        const auto stamp = std::chrono::system_clock::now();
        UserConsumption total = LoginCounters(tenant.UserTag, tenant.Name);
        if (tenant.Children)
            for (const auto& sub : *tenant.Children) Add(total, LoginCounters(sub.UserTag, sub.Name));

        std::vector<aws::UsageRecord> records;
        for (const auto& d : kDimensions) {
            // Integer division after summing, so small amounts of several logins count together:
            // two logins with 600 commits each give 1200 / 1000 = 1 unit, where dividing per login
            // would give 0. The remainder of 200 is not billed in this run.
            const std::int64_t quantity = total.*d.counter / d.divisor;
            if (quantity < 1) continue;
            aws::UsageRecord r;
            r.timestamp = stamp;
            r.customer_identifier = tenant.UserTag;
            r.dimension = d.name;
            r.quantity = quantity;
            records.push_back(std::move(r));
        }
        logging::StderrLine(RecordsJson(records));
        try {
            // An empty list is refused by the client without a request; the refusal is printed like any other.
            aws::BatchMeterUsageResult answer = client->BatchMeterUsage(product_code, records);
            logging::StderrLine(answer.raw_json);
        } catch (const std::exception& e) {
            logging::StderrLine(e.what());
        }
    }
    return {};
}

utils::Result<void> UserConsumptionService::UserSqsMessage() {
    std::unique_ptr<aws::SqsClient> client;
    try {
        client = std::make_unique<aws::SqsClient>(Options(*env_.Config(), /*long_poll=*/true));
    } catch (const std::exception& e) {
        logging::StdoutLine(std::string("无法加载 AWS 配置 ") + e.what());
        return utils::Failure(e.what());
    }
    const std::string queue_url = env_.Config()->saas.sqs_queue_url;

    aws::ReceiveMessageResult received;
    try {
        // Thrown inside the try so that a missing address is printed and returned exactly like a
        // failed receive.
        if (queue_url.empty()) throw aws::Error("the queue address saas.sqs-queue-url is not set");
        aws::ReceiveMessageRequest request;
        request.queue_url = queue_url;
        received = client->ReceiveMessage(request);
    } catch (const std::exception& e) {
        logging::StdoutLine(std::string("无法接收消息 ") + e.what());
        return utils::Failure(e.what());
    }

    for (const auto& m : received.messages) {
        logging::StdoutLine("接收到消息： " + m.body);
        try {
            // Deleted only after printing. SQS delivers a message again when it is not deleted in
            // time, so after a failure here the same body can be printed by a later run.
            client->DeleteMessage(queue_url, m.receipt_handle);
        } catch (const std::exception& e) {
            logging::StdoutLine(std::string("无法删除消息 ") + e.what());
            return utils::Failure(e.what());
        }
        logging::StdoutLine("消息已删除");
    }
    return {};
}

utils::Result<Page<UserConsumption>> UserConsumptionService::GetUserConsumptionInfoList() {
    auto& db = MetadataDb(env_);
    return Capture([&] {
        Page<UserConsumption> out;
        // Count and list are two separate queries, so the total can differ from the list's length
        // when rows change in between.
        out.total = db.Model<UserConsumption>().Count();
        out.list = db.Model<UserConsumption>().Find();
        return out;
    });
}

}  // namespace service::customer
