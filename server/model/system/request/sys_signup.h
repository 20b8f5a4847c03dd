#pragma once
// Request bodies of the marketplace landing and the tenant sign-up. Bodies are decoded through these descriptions
// (exact key first, otherwise ignoring letter case; unknown keys ignored).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sql/record.h"

namespace model::system::request {

// POST /base/send-code-email
struct SendEmail {
    std::string Email;

    static void Describe(sql::Schema<SendEmail>& s) {
        s.Name("SendEmail");
        s.Field("Email", &SendEmail::Email).Json("email");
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

    static void Describe(sql::Schema<PgRegistRq>& s) {
        s.Name("PgRegistRq");
        s.Field("Username", &PgRegistRq::Username).Json("username");
        s.Field("Password", &PgRegistRq::Password).Json("password");
        s.Field("PhoneNumber", &PgRegistRq::PhoneNumber).Json("phone_number");
        s.Field("Email", &PgRegistRq::Email).Json("email");
        s.Field("WechatNumber", &PgRegistRq::WechatNumber).Json("wechat_number");
        s.Field("OldMobile", &PgRegistRq::OldMobile).Json("old_mobile");
        s.Field("ConfirmPassword", &PgRegistRq::ConfirmPassword).Json("confirmPassword");
        s.Field("Pid", &PgRegistRq::Pid).Json("pid");
        s.Field("UserTag", &PgRegistRq::UserTag).Json("user_tag");
        s.Field("MainUser", &PgRegistRq::MainUser).Json("main_user");
        s.Field("Code", &PgRegistRq::Code).Json("code");
    }
};

// POST / (form): the marketplace's registration token.
struct XAmznMarketplaceRq {
    std::string XAmznMarketplaceToken;

    static void Describe(sql::Schema<XAmznMarketplaceRq>& s) {
        s.Name("XAmznMarketplaceRq");
        s.Field("XAmznMarketplaceToken", &XAmznMarketplaceRq::XAmznMarketplaceToken)
            .Json("x-amzn-marketplace-token")
            .Form("x-amzn-marketplace-token");
    }
};

// Decimal text as a number; text that is not a number (or does not fit) counts as 0.
std::int64_t DecimalOrZero(std::string_view text);

// A non-negative number written the one canonical way: ASCII digits, no sign, no leading zero (except "0" itself),
// no spaces, fitting in 63 bits. Anything else (including "") is nullopt.
std::optional<std::int64_t> CanonicalDecimal(std::string_view text);

}  // namespace model::system::request
