/*
 * Declares a lookup and an insert for customer tokens, both answering through utils::Result. The
 * service keeps only a reference to the runtime facilities, so that object must outlive it.
 */
#pragma once
// AWS Marketplace customers resolved from registration tokens.
#include <string>

#include "model/customer/user_token.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::customer {

class UserTokenService {
public:
    explicit UserTokenService(const runtime::Facilities& env) : env_(env) {}

    // "customer_identifier = ?", first.
    utils::Result<model::customer::UserToken> GetVarnokAwsUserTokenByidentifier(const std::string& identifier);
    utils::Result<void> CreateUserToken(model::customer::UserToken& token);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::customer
