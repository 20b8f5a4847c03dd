#pragma once
// Answer of /base/captcha: the new captcha's id, its picture as a data URL and its number of digits.
#include <cstdint>
#include <string>

#include "platform/record/schema.h"

namespace model::system::response {

struct SysCaptchaResponse {
    std::string CaptchaId;
    std::string PicPath;  // "data:image/png;base64,..."
    std::int64_t CaptchaLength = 0;

    static void Describe(record::Schema<SysCaptchaResponse>& s) {
        s.Name("SysCaptchaResponse");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("CaptchaId", &SysCaptchaResponse::CaptchaId).Column("-");
        s.Field("PicPath", &SysCaptchaResponse::PicPath).Column("-");
        s.Field("CaptchaLength", &SysCaptchaResponse::CaptchaLength).Column("-");
    }
};

}  // namespace model::system::response
