/*
 * Issues a captcha for the sign-in page: the configured sizes are checked and turned into drawing
 * options, a captcha is issued into stores_.captchas, and its id and picture are sent.
 * LoginApi::Login later verifies the typed answer against that same store, so both handlers must
 * keep using it.
 */
#include "model/system/response/sys_captcha.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "api/v1/system/sys_login.h"
#include "config/server.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "model/common/response/response.h"
#include "platform/binding/json.h"
#include "platform/captcha/digits.h"
#include "platform/http/context.h"
#include "utils/result.h"

namespace v1::system {

namespace {

// The configured sizes as drawing options; an error for a size outside what the generator draws (checked on the
// configured 64-bit values, before any narrowing).
utils::Result<captcha::DigitOptions> CaptchaOptions(const config::Captcha& conf) {
    // Both ends are allowed, so 1 and max pass while 0 fails. Checked after a cast to a 32-bit
    // int, 4294967297 would have become 1 and passed.
    auto within = [](std::int64_t v, std::int64_t max) { return v >= 1 && v <= max; };
    if (!within(conf.img_width, captcha::kMaxSide) || !within(conf.img_height, captcha::kMaxSide) ||
        !within(conf.key_long, captcha::kMaxLength))
        return utils::Failure("captcha settings out of range: key-long " + std::to_string(conf.key_long) + " (1.." +
                              std::to_string(captcha::kMaxLength) + "), img-width " + std::to_string(conf.img_width) +
                              ", img-height " + std::to_string(conf.img_height) + " (1.." +
                              std::to_string(captcha::kMaxSide) + ")");
    captcha::DigitOptions options;
    // These casts lose nothing because the range check above has bounded all three values.
    options.width = static_cast<int>(conf.img_width);
    options.height = static_cast<int>(conf.img_height);
    options.length = static_cast<int>(conf.key_long);
    options.max_skew = 0.7;
    options.dot_count = 80;
    return options;
}

}  // namespace

void LoginApi::Captcha(http::Context& c) {
    // Read once and used for both the drawing and the reported length, so the two agree.
    const auto conf = env_.Config();
    auto options = CaptchaOptions(conf->captcha);
    if (!options) return answers_.Failure(c, options.error(), "sys_captcha.vCodeFail", "sys_captcha.vCodeFailErr");
    captcha::Issued issued;
    // Issue reports failure by throwing; the exception is turned into an error value so that the
    // client gets the same answer as for bad settings.
    try {
        issued = captcha::Issue(stores_.captchas, *options);
    } catch (const captcha::CaptchaError& e) {
        return answers_.Failure(c, utils::Failure(e.what()), "sys_captcha.vCodeFail", "sys_captcha.vCodeFailErr");
    }
    model::system::response::SysCaptchaResponse answer{std::move(issued.id), captcha::PngDataUrl(issued.png),
                                                       conf->captcha.key_long};
    answers_.Data(c, binding::ToJson(answer), "sys_captcha.vCodeSuccess");
}

}  // namespace v1::system
