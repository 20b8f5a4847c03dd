#pragma once
// Verification codes mailed during sign-up.
#include <cstdint>
#include <string>

#include "model/customer/varnok_email.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::customer {

class EmailService {
public:
    explicit EmailService(const runtime::Facilities& env) : env_(env) {}

    // The newest code of an address ("email=?", highest id); an empty record (ID 0, no error) when there is none.
    utils::Result<model::customer::VarnokEmail> GetVarnokEmailByEmail(const std::string& email);
    utils::Result<void> CreateEmail(model::customer::VarnokEmail& email);
    // Counts one check against the code row `id` when fewer than `limit` were counted: true when counted, false
    // when the row has used them all (or is gone). Atomic in the database, so parallel checks cannot exceed it.
    utils::Result<bool> ClaimAttempt(std::uint64_t id, std::int64_t limit);
    // Takes one counted check back (after a check that found the right code).
    utils::Result<void> ReturnAttempt(std::uint64_t id);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::customer
