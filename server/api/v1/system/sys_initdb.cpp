#include "api/v1/system/sys_initdb.h"

#include <nlohmann/json.hpp>
#include <string>

#include "api/v1/system/console_failure.h"
#include "config/server.h"
#include "global/global.h"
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
bool HasPrimary() { return global::PrimaryDB() != nullptr || config::PrimaryConfigured(*global::Config()); }

}  // namespace

void DBApi::CheckDB(http::Context& c) {
    const bool need_init = !HasPrimary();
    const char* key = need_init ? "init.initDB" : "init.dbAlreadyInit";
    global::Log().Info(key);
    common::response::OkWithDetailed(nlohmann::ordered_json{{"needInit", need_init}}, global::Translate(key), c);
}

void DBApi::InitDB(http::Context& c) {
    // A second request waits here for the first and then finds its database.
    auto lock = service::system::InitDBService::Lock();
    if (HasPrimary()) {
        global::Log().Error(global::Translate("init.dbAlreadyExist"));
        return common::response::FailWithMessage(global::Translate("init.dbAlreadyExist"), c);
    }
    model::system::request::InitDB rq;
    if (auto bound = common::request::BindRecord(c, rq); !bound)
        return FailLogged(bound.error(), "sys_initdb.paramVerifyFail", "sys_initdb.paramVerifyFailErr", c);
    if (rq.UserName.empty() || rq.DBName.empty()) {
        const char* missing = rq.UserName.empty() ? "UserName" : "DBName";
        return FailLogged(utils::Failure(std::string("Key: 'InitDB.") + missing + "' Error:Field validation for '" +
                                         missing + "' failed on the 'required' tag"),
                          "sys_initdb.paramVerifyFail", "sys_initdb.paramVerifyFailErr", c);
    }
    if (!rq.Language.empty()) {
        const std::string language = middleware::SupportedLanguage(rq.Language);
        global::UpdateConfig([&](config::Server& s) { s.language.language = language; });
    }
    if (auto done = service::system::InitDBService().InitDB(rq, middleware::RequestLanguage(c)); !done)
        return FailLogged(done.error(), "sys_initdb.autoCreateDBFail", "sys_initdb.autoCreateDBFailErr", c);
    common::response::OkWithData(global::Translate("sys_initdb.autoCreateDBSuccess"), c);
}

}  // namespace v1::system
