/*
 * Replaces and reads the access rules of the role named in the request body. Both handlers start
 * with BindReceive and stop when it returns false, since the reply has then been sent.
 */
#include "api/v1/system/sys_casbin.h"

#include <nlohmann/json.hpp>

#include "api/v1/system/console_binding.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_casbin.h"
#include "model/system/response/sys_casbin.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "service/system/casbin_service.h"
#include "utils/claims.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::request::CasbinInReceive;
using service::system::CasbinService;

// Decodes the body and checks its authorityId; on failure answers and returns false.
bool BindReceive(http::Context& c, CasbinInReceive& out) {
    return BindChecked(c, out, utils::AuthorityIdRules);
}

}  // namespace

void CasbinApi::UpdateCasbin(http::Context& c) {
    CasbinInReceive cmr;
    if (!BindReceive(c, cmr)) return;
    // Two roles are involved: the caller's, taken from the request's claims, and the one to
    // change, taken from the body. Keep their order, as swapping them would change the wrong role.
    if (auto done = casbin_.GrantCasbin(utils::GetUserAuthorityId(c, env_), cmr.AuthorityId, cmr.CasbinInfos); !done)
        return answers_.Failure(c, done.error(), "general.updateFail", "general.updateFailErr", Shown::kRefusal);
    answers_.Ok(c, "general.updateSuccess");
}

void CasbinApi::GetPolicyPathByAuthorityId(http::Context& c) {
    CasbinInReceive cmr;
    if (!BindReceive(c, cmr)) return;
    // The lookup has no error branch here; whatever it returns is sent as a success.
    model::system::response::PolicyPathResponse answer{casbin_.GetPolicyPathByAuthorityId(cmr.AuthorityId)};
    answers_.Data(c, binding::ToJson(answer), "general.getDataSuccess");
}

}  // namespace v1::system
