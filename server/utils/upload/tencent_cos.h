#pragma once
// The Tencent COS store: signed object PUT and DELETE at the bucket's virtual-hosted HTTPS address. Reads the
// tencent-cos section at every call.
#include "utils/upload/oss.h"

namespace upload {

class TencentCOS final : public ConfiguredOSS {
public:
    using ConfiguredOSS::ConfiguredOSS;
    utils::Result<Stored> UploadFile(const FilePart& file) override;
    utils::Result<void> DeleteFile(std::string_view key) override;
};

}  // namespace upload
