// Handlers of the tenant database administration: schemas of a tenant database, connection limits and removal of
// tenant accounts, and the provisioning probe. All of them are reached only through the service-key guard.
#include "api/v1/system/base_api.h"

#include <string>

#include <nlohmann/json.hpp>

#include "api/v1/system/user_connect.h"
#include "global/global.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "platform/log/logger.h"
#include "model/customer/varnok_user.h"
#include "platform/http/context.h"
#include "platform/log/stdout_writer.h"
#include "platform/binding/json.h"
#include "service/customer/tenant_db_service.h"

namespace v1::system {

namespace {

using nlohmann::ordered_json;
using service::customer::TenantDbService;

// Until these handlers are built with their service at start-up, they share one built on first use.
TenantDbService& TenantDb() {
    static TenantDbService service{global::Facilities()};
    return service;
}

constexpr int kOk = 200;
constexpr int kClusterFailed = 501;

// A refusal answers 501 with its fixed words as data and the server's text as msg; a failed record lookup answers
// the record layer's text like any other failure.
void Fail(const utils::Error& e, http::Context& c) {
    common::response::LogCause(global::Log(), e);
    if (e.text.empty()) return common::response::FailWithMessage(e.message, c);
    common::response::Result(kClusterFailed, ordered_json(e.text), e.message, c);
}

void Created(const utils::Result<void>& out, http::Context& c) {
    if (!out) return Fail(out.error(), c);
    common::response::Result(kOk, ordered_json("创建成功"), "", c);
}

// The account's password, its database password and the password inside its connection string never leave the
// server: the answer carries asterisks in their place.
ordered_json AccountWithoutSecrets(const model::customer::VarnokUser& user) {
    constexpr const char* kMask = "********";
    ordered_json j = binding::ToJson(user);
    for (const char* key : {"password", "dbPasswd"})
        if (j.contains(key) && j[key].is_string() && !j[key].get<std::string>().empty()) j[key] = kMask;
    if (j.contains("pgDsn") && j["pgDsn"].is_string()) {
        std::string dsn = j["pgDsn"].get<std::string>();
        // scheme://user:password@host...: the password sits between the first ':' after "//" and the last '@'.
        auto start = dsn.find("//");
        auto at = dsn.rfind('@');
        if (start != std::string::npos && at != std::string::npos && at > start) {
            auto colon = dsn.find(':', start + 2);
            if (colon != std::string::npos && colon < at) dsn.replace(colon + 1, at - colon - 1, kMask);
        }
        j["pgDsn"] = dsn;
    }
    return j;
}

void Account(const utils::Result<model::customer::VarnokUser>& out, http::Context& c) {
    if (!out) return Fail(out.error(), c);
    common::response::Result(kOk, AccountWithoutSecrets(*out), "", c);
}

}  // namespace

void BaseApi::SchemaList(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) {
        logging::StdoutLine(logging::Printable(bound.error().message));
        return common::response::FailWithError(global::Log(), bound.error(), c);
    }
    auto out = TenantDb().SchemaList(rq.Uid, rq.Dsn);
    if (!out) return Fail(out.error(), c);
    const ordered_json data = out->empty() ? ordered_json(nullptr) : binding::ToJson(*out);
    common::response::Result(kOk, data, "c成功", c);
}

void BaseApi::SchemaRole(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return common::response::FailWithError(global::Log(), bound.error(), c);
    Created(TenantDb().SchemaRole(rq.Dsn, rq.Nspname, rq.UserTag, rq.UserName), c);
}

void BaseApi::SchemaCreate(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return common::response::FailWithError(global::Log(), bound.error(), c);
    Created(TenantDb().SchemaCreate(rq.Dsn, rq.Schema), c);
}

void BaseApi::SchemaDelete(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return common::response::FailWithError(global::Log(), bound.error(), c);
    Created(TenantDb().SchemaDelete(rq.Dsn, rq.Nspname), c);
}

void BaseApi::UserUpdate(http::Context& c) {
    model::customer::VarnokUser rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return common::response::FailWithError(global::Log(), bound.error(), c);
    Account(TenantDb().UserUpdate(rq.ID, rq.MaxConnects), c);
}

void BaseApi::UserDelete(http::Context& c) {
    model::customer::VarnokUser rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return common::response::FailWithError(global::Log(), bound.error(), c);
    Account(TenantDb().UserDelete(rq.ID), c);
}

void BaseApi::CheckPgSql(http::Context& c) {
    // The probe answers only when the role creation is refused; otherwise the answer stays empty.
    if (auto r = TenantDb().CheckPgSql(); !r) Fail(r.error(), c);
}

}  // namespace v1::system
