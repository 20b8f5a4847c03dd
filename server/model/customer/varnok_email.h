#pragma once
// One verification code mailed to an address during sign-up. An address may have several; the newest (highest id)
// is the valid one.
#include <cstdint>
#include <string>

#include "global/do_model.h"

namespace model::customer {

struct VarnokEmail : global::DoModel {
    std::string Email;
    std::string Code;
    std::int64_t Attempts = 0;  // checks made against this code; it is dead once they reach the limit

    static void Describe(record::Schema<VarnokEmail>& s) {
        s.Table("varnok_email");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Email", &VarnokEmail::Email).Size(64);
        s.Field("Code", &VarnokEmail::Code).Size(8);
        s.Field("Attempts", &VarnokEmail::Attempts).Json("-").Form("-").Default(0).NotNull();
    }
};

}  // namespace model::customer
