#pragma once
// Verification codes mailed during sign-up.
#include <string>

#include "model/customer/varnok_email.h"
#include "utils/result.h"

namespace service::customer {

class EmailService {
public:
    // The newest code of an address ("email=?", highest id); an empty record (ID 0, no error) when there is none.
    utils::Result<model::customer::VarnokEmail> GetVarnokEmailByEmail(const std::string& email);
    utils::Result<void> CreateEmail(model::customer::VarnokEmail& email);
};

}  // namespace service::customer
