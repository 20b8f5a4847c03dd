#pragma once
// The Huawei OBS store: objects under the uploaded file name unchanged in the configured bucket (a second upload
// of a name replaces the first), put with the OBS header signature over our HTTP client. Settings are read from
// the hua-wei-obs section at every call. Failures are returned, never logged.
#include "utils/upload/oss.h"

namespace upload {

class Obs final : public ConfiguredOSS {
public:
    using ConfiguredOSS::ConfiguredOSS;
    utils::Result<Stored> UploadFile(const FilePart& file) override;
    utils::Result<void> DeleteFile(std::string_view key) override;
};

}  // namespace upload
