#include "api/v1/system/sys_initdb.h"

#include <nlohmann/json.hpp>
#include <string>

#include "config/server.h"
#include "runtime/facilities.h"
#include "service/lock.h"
#include "service/stores.h"
#include "middleware/language.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_init.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_initdb.h"
#include "utils/result.h"

namespace v1::system {

namespace {

// A configured primary that is unreachable right now is still this server's database: start-up keeps trying to
// open it, and setting another one up over it would rewrite the file and the signing key.
bool HasPrimary(const runtime::Facilities& env) {
    return env.PrimaryDB() != nullptr || config::PrimaryConfigured(*env.Config());
}

}  // namespace

void DBApi::CheckDB(http::Context& c) {
    const bool need_init = !HasPrimary(env_);
    const char* key = need_init ? "init.initDB" : "init.dbAlreadyInit";
    env_.Log().Info(key);
    answers_.Data(c, nlohmann::ordered_json{{"needInit", need_init}}, key);
}

void DBApi::InitDB(http::Context& c) {
    // A second request waits here for the first and then finds its database.
    auto lock = init_db_.Lock();
    if (HasPrimary(env_)) {
        env_.Log().Error(env_.Translate("init.dbAlreadyExist"));
        return answers_.Refusal(c, "init.dbAlreadyExist");
    }
    model::system::request::InitDB rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return answers_.Failure(c, bound.error(), "sys_initdb.paramVerifyFail", "sys_initdb.paramVerifyFailErr");
    if (rq.UserName.empty() || rq.DBName.empty()) {
        const char* missing = rq.UserName.empty() ? "UserName" : "DBName";
        return answers_.Failure(c,
                                utils::Failure(std::string("Key: 'InitDB.") + missing +
                                               "' Error:Field validation for '" + missing +
                                               "' failed on the 'required' tag"),
                                "sys_initdb.paramVerifyFail", "sys_initdb.paramVerifyFailErr");
    }
    if (!rq.Language.empty()) {
        const std::string language = middleware::SupportedLanguage(rq.Language);
        stores_.edit_config([&](config::Server& s) { s.language.language = language; });
    }
    if (auto done = init_db_.InitDB(rq, middleware::RequestLanguage(env_, c)); !done)
        return answers_.Failure(c, done.error(), "sys_initdb.autoCreateDBFail", "sys_initdb.autoCreateDBFailErr");
    answers_.Data(c, env_.Translate("sys_initdb.autoCreateDBSuccess"), "查询成功");
}

}  // namespace v1::system
