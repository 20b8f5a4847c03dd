#pragma once
// The Qiniu Kodo store: form uploads with an upload token, deletes through the resource-management API. Reads the
// qiniu section at every call.
#include "utils/upload/oss.h"

namespace upload {

class Qiniu final : public ConfiguredOSS {
public:
    using ConfiguredOSS::ConfiguredOSS;
    utils::Result<Stored> UploadFile(const FilePart& file) override;
    utils::Result<void> DeleteFile(std::string_view key) override;
};

}  // namespace upload
