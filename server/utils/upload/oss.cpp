#include "utils/upload/oss.h"

#include <chrono>

#include "global/global.h"
#include "platform/log/logger.h"
#include "utils/upload/aliyun_oss.h"
#include "utils/upload/huawei_obs.h"
#include "utils/upload/qiniu.h"
#include "utils/upload/tencent_cos.h"

namespace upload {

std::unique_ptr<OSS> NewOssFor(std::string_view oss_type) {
    // Stores are added here as their clients are built; anything unknown is stored on the local disk.
    if (oss_type == "qiniu") return std::make_unique<Qiniu>();
    if (oss_type == "tencent-cos") return std::make_unique<TencentCOS>();
    if (oss_type == "aliyun-oss") return std::make_unique<AliyunOSS>();
    if (oss_type == "huawei-obs") return std::make_unique<Obs>();
    return std::make_unique<Local>();
}

std::unique_ptr<OSS> NewOss() { return NewOssFor(global::Config()->system.oss_type); }

std::string UnixSecondsName(std::string_view filename) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return std::to_string(seconds) + std::string(filename);
}

utils::Error LoggedFailure(std::string_view message, std::string_view error) {
    global::Log().Error(message, {{"err", error}});
    return utils::Failure(std::string(message) + ", err:" + std::string(error));
}

}  // namespace upload
