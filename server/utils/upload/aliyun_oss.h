#pragma once
// The Aliyun OSS store: objects under <base-path>/uploads/<date>/<file name> in the configured bucket, put with
// the OSS header signature over our HTTP client. Settings are read from the aliyun-oss section at every call.
#include "utils/upload/oss.h"

namespace upload {

class AliyunOSS final : public ConfiguredOSS {
public:
    using ConfiguredOSS::ConfiguredOSS;
    utils::Result<Stored> UploadFile(const FilePart& file) override;
    utils::Result<void> DeleteFile(std::string_view key) override;
};

}  // namespace upload
