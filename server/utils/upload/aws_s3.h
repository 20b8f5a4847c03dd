#pragma once
// Files kept in an Amazon S3 bucket (or any store speaking its API) from the configuration's aws-s3 section.
#include <string_view>

#include "utils/upload/oss.h"

namespace upload {

// Objects are named path-prefix + "/" + UnixSecondsName(file name); the key handed back is the name without the
// prefix. Files up to 5 MiB go in one request, larger ones as a multipart upload of 5 MiB parts (at most five in
// flight), aborted when any step fails. A delete waits a few seconds at most for the object to be gone.
class AwsS3 final : public ConfiguredOSS {
public:
    using ConfiguredOSS::ConfiguredOSS;
    utils::Result<Stored> UploadFile(const FilePart& file) override;
    utils::Result<void> DeleteFile(std::string_view key) override;
};

}  // namespace upload
