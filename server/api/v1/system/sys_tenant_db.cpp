// Handlers of the tenant database administration: schemas of a tenant database, connection limits and removal of
// tenant accounts, and the provisioning probe. All of them are reached only through the service-key guard.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "api/v1/system/base_api.h"
#include "api/v1/system/user_connect.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/customer/varnok_user.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/customer/tenant_db_service.h"

namespace v1::system {

namespace {

using nlohmann::ordered_json;
using service::customer::AdminError;
using service::customer::AdminFault;
using service::customer::TenantDbService;

constexpr int kOk = 200;
constexpr int kClusterFailed = 501;
constexpr const char* kRetry = " 请检测后重新提交";

void Fail(const AdminError& e, http::Context& c) {
    auto answer = [&](const char* data, const std::string& msg) {
        common::response::Result(kClusterFailed, ordered_json(data), msg, c);
    };
    switch (e.fault) {
        case AdminFault::kTenantOpen:
            return answer("检测是否存在失败", e.message);
        case AdminFault::kTenantPing:
            return answer("链接失败", "");
        case AdminFault::kCatalogQuery:
            return answer("查询失败", e.message);
        case AdminFault::kTagAccounts:
            return answer("UserTag用户获取失败", "");
        case AdminFault::kSchemaCreate:
            return answer("创建schema失败", e.message);
        case AdminFault::kSchemaDrop:
            return answer("Delete schema失败", e.message);
        case AdminFault::kProvisioning:
            return answer("失败", e.message + kRetry);
        case AdminFault::kClusterChange:
            return answer("修改失败", e.message);
        case AdminFault::kRecordDelete:
            return answer("删除失败", e.message);
        case AdminFault::kLimitRoleCreate:
            return answer("创建role失败", e.message);
        case AdminFault::kRecord:
            return common::response::FailWithMessage(e.message, c);
    }
    common::response::FailWithMessage(e.message, c);
}

template <class T>
void Created(const service::customer::AdminOutcome<T>& out, http::Context& c) {
    if (!out.ok()) return Fail(out.error, c);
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

void Account(const service::customer::AdminOutcome<model::customer::VarnokUser>& out, http::Context& c) {
    if (!out.ok()) return Fail(out.error, c);
    common::response::Result(kOk, AccountWithoutSecrets(*out.value), "", c);
}

}  // namespace

void BaseApi::SchemaList(http::Context& c) {
    UserConnect rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty()) {
        std::printf("%s\n", err.c_str());
        std::fflush(stdout);
        return common::response::FailWithMessage(err, c);
    }
    auto out = TenantDbService().SchemaList(rq.Uid, rq.Dsn);
    if (!out.ok()) return Fail(out.error, c);
    const ordered_json data = out.value->empty() ? ordered_json(nullptr) : binding::ToJson(*out.value);
    common::response::Result(kOk, data, "c成功", c);
}

void BaseApi::SchemaRole(http::Context& c) {
    UserConnect rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty())
        return common::response::FailWithMessage(err, c);
    Created(TenantDbService().SchemaRole(rq.Dsn, rq.Nspname, rq.UserTag, rq.UserName), c);
}

void BaseApi::SchemaCreate(http::Context& c) {
    UserConnect rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty())
        return common::response::FailWithMessage(err, c);
    Created(TenantDbService().SchemaCreate(rq.Dsn, rq.Schema), c);
}

void BaseApi::SchemaDelete(http::Context& c) {
    UserConnect rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty())
        return common::response::FailWithMessage(err, c);
    Created(TenantDbService().SchemaDelete(rq.Dsn, rq.Nspname), c);
}

void BaseApi::UserUpdate(http::Context& c) {
    model::customer::VarnokUser rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty())
        return common::response::FailWithMessage(err, c);
    Account(TenantDbService().UserUpdate(rq.ID, rq.MaxConnects), c);
}

void BaseApi::UserDelete(http::Context& c) {
    model::customer::VarnokUser rq;
    if (std::string err = common::request::BindRecord(c, rq); !err.empty())
        return common::response::FailWithMessage(err, c);
    Account(TenantDbService().UserDelete(rq.ID), c);
}

void BaseApi::CheckPgSql(http::Context& c) {
    // The probe answers only when the role creation is refused; otherwise the answer stays empty.
    if (auto err = TenantDbService().CheckPgSql()) Fail(*err, c);
}

}  // namespace v1::system
