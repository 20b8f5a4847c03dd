/*
 * Finds one token row by customer identifier, or inserts one, through the handle ToolsDb returns;
 * an identifier without a row comes back as an error through Found, and Capture delivers both
 * outcomes.
 */
#include "service/customer/user_token_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"
#include "service/found.h"

namespace service::customer {

using model::customer::UserToken;

utils::Result<UserToken> UserTokenService::GetVarnokAwsUserTokenByidentifier(const std::string& identifier) {
    auto& db = ToolsDb(env_);
    return Capture([&] { return Found(db.Model<UserToken>().Where("customer_identifier = ?", identifier).TryFirst()); });
}

utils::Result<void> UserTokenService::CreateUserToken(UserToken& token) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<UserToken>().Create(token); });
}

}  // namespace service::customer
