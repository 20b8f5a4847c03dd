#pragma once
// One AWS Marketplace customer resolved from a registration token. A row is added on every landing, so one customer
// may have several.
#include <string>

#include "global/do_model.h"

namespace model::customer {

struct UserToken : global::DoModel {
    std::string CustomerAwsAccountId;
    std::string CustomerIdentifier;
    std::string ProductCode;

    static void Describe(record::Schema<UserToken>& s) {
        s.Table("varnok_user_token");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("CustomerAwsAccountId", &UserToken::CustomerAwsAccountId).Size(128);
        s.Field("CustomerIdentifier", &UserToken::CustomerIdentifier).Size(64);
        s.Field("ProductCode", &UserToken::ProductCode).Size(128);
    }
};

}  // namespace model::customer
