/*
 * Picks the storage back end from a configured name and holds the helpers the back ends share:
 * object naming, outbound limits and logged failures. The free functions take the settings or the
 * logger as arguments, and the ConfiguredOSS members forward to them with the store's own.
 */
#include "utils/upload/oss.h"

#include <chrono>

#include "config/server.h"
#include "platform/log/logger.h"
#include "utils/outbound.h"
#include "utils/upload/aliyun_oss.h"
#include "utils/upload/aws_s3.h"
#include "utils/upload/huawei_obs.h"
#include "utils/upload/qiniu.h"
#include "utils/upload/tencent_cos.h"

namespace upload {

std::unique_ptr<OSS> NewOssFor(std::string_view oss_type, std::shared_ptr<const config::Server> settings,
                               logging::Logger& log) {
    // Stores are added here as their clients are built; anything unknown is stored on the local disk.
    if (oss_type == "qiniu") return std::make_unique<Qiniu>(std::move(settings), log);
    if (oss_type == "tencent-cos") return std::make_unique<TencentCOS>(std::move(settings), log);
    if (oss_type == "aliyun-oss") return std::make_unique<AliyunOSS>(std::move(settings), log);
    if (oss_type == "huawei-obs") return std::make_unique<Obs>(std::move(settings), log);
    if (oss_type == "aws-s3") return std::make_unique<AwsS3>(std::move(settings), log);
    return std::make_unique<Local>(std::move(settings), log);
}

std::unique_ptr<OSS> NewOss(std::shared_ptr<const config::Server> settings, logging::Logger& log) {
    // Copied out first: the order in which arguments are initialised is not fixed, so reading the
    // name through settings inside the call below could meet a pointer already moved from.
    const std::string oss_type = settings->system.oss_type;
    return NewOssFor(oss_type, std::move(settings), log);
}

std::string UnixSecondsName(std::string_view filename) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Second 1700000000 and "a.png" give "1700000000a.png", with no separator between them.
    return std::to_string(seconds) + std::string(filename);
}

net::HttpOptions TransferOptions(const config::Server& settings, std::uint64_t body_bytes) {
    const utils::OutboundLimits limits = utils::Outbound(settings);
    net::HttpOptions options;
    options.connect_timeout = limits.connect_timeout;
    // Dividing bytes by 64 gives milliseconds: 5 MiB is 5242880 / 64 = 81920 ms, about 82 s on top
    // of the limit. A body under 64 bytes adds nothing.
    options.timeout = limits.timeout + std::chrono::milliseconds(body_bytes / 64);
    options.connect_to = limits.connect_to;
    options.ca_file = limits.ca_file;
    return options;
}

utils::Error LoggedFailure(logging::Logger& log, std::string_view message, std::string_view error) {
    log.Error(message, {{"err", error}});
    return utils::Failure(std::string(message) + ", err:" + std::string(error));
}

utils::Error ConfiguredOSS::LoggedFailure(std::string_view message, std::string_view error) const {
    // The upload:: qualifier is needed, since the member's name hides the free function here.
    return upload::LoggedFailure(*log_, message, error);
}

net::HttpOptions ConfiguredOSS::TransferOptions(std::uint64_t body_bytes) const {
    return upload::TransferOptions(*settings_, body_bytes);
}

}  // namespace upload
