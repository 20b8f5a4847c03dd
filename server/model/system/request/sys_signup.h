#pragma once
// Request bodies of the marketplace landing and the tenant sign-up. Bodies are decoded through these descriptions
// (exact key first, otherwise ignoring letter case; unknown keys ignored).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/record/schema.h"

namespace model::system::request {

// POST /base/send-code-email
struct SendEmail {
    std::string Email;

    static void Describe(record::Schema<SendEmail>& s) {
        s.Name("SendEmail").JsonKeys(record::KeyStyle::LowerCamel);
        s.Field("Email", &SendEmail::Email);
    }
};

// POST /base/register-pg-user. Every field travels as text; pid and main_user are read as decimal numbers.
struct PgRegistRq {
    std::string Username;
    std::string Password;
    std::string PhoneNumber;
    std::string Email;
    std::string WechatNumber;
    std::string OldMobile;        // accepted, not used
    std::string ConfirmPassword;  // accepted, not used: the page checks it
    std::string Pid;
    std::string UserTag;
    std::string MainUser;
    std::string Code;

    static void Describe(record::Schema<PgRegistRq>& s) {
        s.Name("PgRegistRq").JsonKeys(record::KeyStyle::Snake);
        s.Field("Username", &PgRegistRq::Username);
        s.Field("Password", &PgRegistRq::Password);
        s.Field("PhoneNumber", &PgRegistRq::PhoneNumber);
        s.Field("Email", &PgRegistRq::Email);
        s.Field("WechatNumber", &PgRegistRq::WechatNumber);
        s.Field("OldMobile", &PgRegistRq::OldMobile);
        s.Field("ConfirmPassword", &PgRegistRq::ConfirmPassword).Json("confirmPassword");
        s.Field("Pid", &PgRegistRq::Pid);
        s.Field("UserTag", &PgRegistRq::UserTag);
        s.Field("MainUser", &PgRegistRq::MainUser);
        s.Field("Code", &PgRegistRq::Code);
    }
};

// POST / (form): the marketplace's registration token.
struct XAmznMarketplaceRq {
    std::string XAmznMarketplaceToken;

    static void Describe(record::Schema<XAmznMarketplaceRq>& s) {
        s.Name("XAmznMarketplaceRq").Keys(record::KeyStyle::Kebab);
        s.Field("XAmznMarketplaceToken", &XAmznMarketplaceRq::XAmznMarketplaceToken);
    }
};

// Decimal text as a number; text that is not a number (or does not fit) counts as 0.
std::int64_t DecimalOrZero(std::string_view text);

// A non-negative number written the one canonical way: ASCII digits, no sign, no leading zero (except "0" itself),
// no spaces, fitting in 63 bits. Anything else (including "") is nullopt.
std::optional<std::int64_t> CanonicalDecimal(std::string_view text);

}  // namespace model::system::request
