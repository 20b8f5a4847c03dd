#pragma once
// The metering suites' world: a tools database and a metadata database on the MariaDB of scripts/services, and the
// AWS peer (tests/peers/aws-peer.js), which checks every SigV4 signature with @smithy/signature-v4 and records what it
// received. The process-wide AWS settings point at the peer through the standard variables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integration/cloud_peers/peers.h"
#include "integration/tenant_records/tenant_fixture.h"
#include "model/customer/user_consumption.h"
#include "model/customer/varnok_user.h"
#include "platform/sql/sql.h"

namespace metertest {

using json = nlohmann::json;
using model::customer::UserConsumption;
using model::customer::VarnokUser;

inline constexpr const char* kKeyId = "AKIDMETERTEST";
inline constexpr const char* kSecret = "meter/secret+key=value";
inline constexpr const char* kToken = "meter-session-token/+=";
inline constexpr const char* kQueueUrl = "https://sqs.cn-northwest-1.amazonaws.com.cn/123456789012/notifications";

// The peer, started once per test program.
inline peers::Peer& AwsPeer() {
    static peers::Peer* peer = [] {
        json creds = json::array({{{"accessKeyId", kKeyId}, {"secretAccessKey", kSecret}, {"sessionToken", kToken}}});
        return new peers::Peer("aws-peer.js", {"--credentials", creds.dump(), "--region", "cn-northwest-1"});
    }();
    return *peer;
}

// The variables that lead the AWS client of this process (or of a server child) to the peer with the peer's keys.
inline std::vector<std::pair<std::string, std::string>> AwsEnvironment() {
    return {{"AWS_ACCESS_KEY_ID", kKeyId},         {"AWS_SECRET_ACCESS_KEY", kSecret},    {"AWS_SESSION_TOKEN", kToken},
            {"AWS_ENDPOINT_URL", AwsPeer().url()}, {"AWS_EC2_METADATA_DISABLED", "true"}, {"AWS_MAX_ATTEMPTS", "1"}};
}

inline json Requests(const std::string& target = "") {
    json all = json::parse(AwsPeer().Control("GET", "/__requests"));
    if (target.empty()) return all;
    json out = json::array();
    for (const auto& r : all)
        if (r["target"] == target) out.push_back(r);
    return out;
}

inline void Script(const std::string& target, int status, const json& body) {
    AwsPeer().Control("POST", "/__script", json{{"target", target}, {"status", status}, {"body", body}}.dump());
}

inline void Enqueue(const std::string& body) { AwsPeer().Control("POST", "/__queue", json{{"body", body}}.dump()); }

// Counters of one login by dimension name ("disk_space_MB", "queries", ...); absent ones are zero.
using Counters = std::map<std::string, std::int64_t>;

// A tools and a metadata database with the tenant and counter tables.
class MeterDbs {
public:
    MeterDbs() : tools_scratch_(sql::Dialect::MySQL, "tools"), meta_scratch_(sql::Dialect::MySQL, "meta") {
        tools = tools_scratch_.Open();
        meta = meta_scratch_.Open();
        sql::AutoMigrate<VarnokUser>(*tools);
        sql::AutoMigrate<UserConsumption>(*meta);
    }

    VarnokUser Tenant(const std::string& tag, const std::string& name, std::int64_t pid = 0) {
        VarnokUser u;
        u.Name = name;
        u.UserTag = tag;
        u.Pid = pid;
        u.MainUser = pid == 0 ? 1 : 0;
        u.DbUser = tag + "_" + name;
        tools->Model<VarnokUser>().Create(u);
        return u;
    }
    void SoftDelete(const VarnokUser& u) { tools->Model<VarnokUser>().Delete(u); }

    void Count(const std::string& login, const Counters& c, std::int64_t cluster_id = 1) {
        UserConsumption row;
        row.ClusterId = cluster_id;
        row.UserName = login;
        auto get = [&](const char* name) {
            auto it = c.find(name);
            return it == c.end() ? std::int64_t{0} : it->second;
        };
        row.DiskSpaceMB = get("disk_space_MB");
        row.TxnsCommitted = get("txns_committed");
        row.WriteRows = get("write_rows");
        row.Queries = get("queries");
        row.ScannedRows = get("scanned_rows");
        row.TxnWriteSize = get("txn_write_size");
        row.NetIo = get("net_io");
        row.BeginTime = sql::Now();
        row.EndTime = sql::Now();
        row.Status = "ok";
        meta->Model<UserConsumption>().Create(row);
    }

    const std::string& tools_name() const { return tools_scratch_.name(); }
    const std::string& meta_name() const { return meta_scratch_.name(); }

    std::shared_ptr<sql::Database> tools, meta;

private:
    tenanttest::ScratchDb tools_scratch_, meta_scratch_;
};

}  // namespace metertest
