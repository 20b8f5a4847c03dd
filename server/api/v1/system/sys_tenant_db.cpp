// Handlers of the tenant database administration: schemas of a tenant database, connection limits and removal of
// tenant accounts, and the provisioning probe. All of them are reached only through the service-key guard.
#include "api/v1/system/sys_tenant_db.h"

#include <string>

#include <nlohmann/json.hpp>

#include "api/v1/system/user_connect.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/customer/varnok_user.h"
#include "platform/http/context.h"
#include "platform/log/stdout_writer.h"
#include "platform/binding/json.h"
#include "service/customer/tenant_db_service.h"

namespace v1::system {

namespace {

using nlohmann::ordered_json;

constexpr int kOk = 200;
constexpr int kClusterFailed = 501;

// A refusal answers 501 with its fixed words as data and the server's text as msg; a failed record lookup answers
// the record layer's text like any other failure.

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

}  // namespace

// A refusal answers 501 with its fixed words as data and the server's text as msg; a failed record lookup answers
// the record layer's text like any other failure.
void TenantDbApi::Fail(http::Context& c, const utils::Error& e) const {
    if (e.text.empty()) return answers_.Failure(c, e);
    answers_.CodedFailure(c, kClusterFailed, e);
}

void TenantDbApi::Created(http::Context& c, const utils::Result<void>& out) const {
    if (!out) return Fail(c, out.error());
    answers_.Coded(c, kOk, ordered_json("创建成功"), "");
}

void TenantDbApi::Account(http::Context& c, const utils::Result<model::customer::VarnokUser>& out) const {
    if (!out) return Fail(c, out.error());
    answers_.Coded(c, kOk, AccountWithoutSecrets(*out), "");
}

void TenantDbApi::SchemaList(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) {
        logging::StdoutLine(logging::Printable(bound.error().message));
        return answers_.Failure(c, bound.error());
    }
    auto out = tenant_db_.SchemaList(rq.Uid, rq.Dsn);
    if (!out) return Fail(c, out.error());
    const ordered_json data = out->empty() ? ordered_json(nullptr) : binding::ToJson(*out);
    answers_.Coded(c, kOk, data, "c成功");
}

void TenantDbApi::SchemaRole(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return answers_.Failure(c, bound.error());
    Created(c, tenant_db_.SchemaRole(rq.Dsn, rq.Nspname, rq.UserTag, rq.UserName));
}

void TenantDbApi::SchemaCreate(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return answers_.Failure(c, bound.error());
    Created(c, tenant_db_.SchemaCreate(rq.Dsn, rq.Schema));
}

void TenantDbApi::SchemaDelete(http::Context& c) {
    UserConnect rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return answers_.Failure(c, bound.error());
    Created(c, tenant_db_.SchemaDelete(rq.Dsn, rq.Nspname));
}

void TenantDbApi::UserUpdate(http::Context& c) {
    model::customer::VarnokUser rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return answers_.Failure(c, bound.error());
    Account(c, tenant_db_.UserUpdate(rq.ID, rq.MaxConnects));
}

void TenantDbApi::UserDelete(http::Context& c) {
    model::customer::VarnokUser rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound) return answers_.Failure(c, bound.error());
    Account(c, tenant_db_.UserDelete(rq.ID));
}

void TenantDbApi::CheckPgSql(http::Context& c) {
    // The probe answers only when the role creation is refused; otherwise the answer stays empty.
    if (auto r = tenant_db_.CheckPgSql(); !r) Fail(c, r.error());
}

}  // namespace v1::system
