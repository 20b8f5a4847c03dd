#pragma once
// AWS Marketplace customers resolved from registration tokens.
#include <string>

#include "model/customer/user_token.h"
#include "utils/result.h"

namespace service::customer {

class UserTokenService {
public:
    // "customer_identifier = ?", first.
    utils::Result<model::customer::UserToken> GetVarnokAwsUserTokenByidentifier(const std::string& identifier);
    utils::Result<void> CreateUserToken(model::customer::UserToken& token);
};

}  // namespace service::customer
