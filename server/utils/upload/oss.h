#pragma once
// Where uploaded files are stored: the server's own disk or one of five object stores. A store is built with the
// configuration snapshot of its caller and reads its own section from there; callers build one per upload or delete
// from the running configuration, so a configuration change applies to the next one. Stores keep no state between
// calls.
//
//   std::unique_ptr<upload::OSS> oss = upload::NewOss(env.Config(), env.Log());
//   utils::Result<upload::Stored> s = oss->UploadFile(part);   // s->url to show, s->key to delete with later
//   utils::Result<void> gone = oss->DeleteFile(s->key);
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/http_client.h"
#include "utils/result.h"

namespace config {
struct Server;
}
namespace logging {
class Logger;
}

namespace upload {

// One uploaded multipart file part; its content is on disk (the form reader streams parts into temporary files),
// so stores read it in pieces and never hold a file whole in memory.
struct FilePart {
    std::string filename;                                      // the client's file name
    std::uint64_t size = 0;                                    // bytes
    std::string content_type;                                  // the part's Content-Type header
    std::vector<std::pair<std::string, std::string>> headers;  // every header of the part
    std::string path;                                          // the file holding the content
};

struct Stored {
    std::string url;  // where the file can be fetched
    std::string key;  // what DeleteFile takes
};

class OSS {
public:
    virtual ~OSS() = default;
    virtual utils::Result<Stored> UploadFile(const FilePart& file) = 0;
    virtual utils::Result<void> DeleteFile(std::string_view key) = 0;
};

// A store built with `settings` (never null), whose section it reads, and the logger its failures go to.
class ConfiguredOSS : public OSS {
public:
    ConfiguredOSS(std::shared_ptr<const config::Server> settings, logging::Logger& log)
        : settings_(std::move(settings)), log_(&log) {}

protected:
    const config::Server& settings() const { return *settings_; }
    logging::Logger& log() const { return *log_; }
    // LoggedFailure and TransferOptions below, with this store's logger and settings.
    utils::Error LoggedFailure(std::string_view message, std::string_view error) const;
    net::HttpOptions TransferOptions(std::uint64_t body_bytes) const;

private:
    std::shared_ptr<const config::Server> settings_;
    logging::Logger* log_;
};

// The back end named by `oss_type` ("local", "qiniu", "tencent-cos", "aliyun-oss", "huawei-obs", "aws-s3",
// compared exactly); any other value, also empty, gives the local disk.
std::unique_ptr<OSS> NewOssFor(std::string_view oss_type, std::shared_ptr<const config::Server> settings,
                               logging::Logger& log);
// The back end of `settings`' system.oss-type.
std::unique_ptr<OSS> NewOss(std::shared_ptr<const config::Server> settings, logging::Logger& log);

// "%d%s": the current Unix second followed by the file name, the object name several stores use.
std::string UnixSecondsName(std::string_view filename);

// The outbound settings (time limits, connect-to, ca-file) for a call that sends `body_bytes`: on top of the
// configured limit, time to send the body at 64 KiB/s.
net::HttpOptions TransferOptions(const config::Server& settings, std::uint64_t body_bytes);

// Logs `message` at error level with the field "err" and returns the failure "<message>, err:<error>".
utils::Error LoggedFailure(logging::Logger& log, std::string_view message, std::string_view error);

class Local final : public ConfiguredOSS {
public:
    using ConfiguredOSS::ConfiguredOSS;
    utils::Result<Stored> UploadFile(const FilePart& file) override;
    utils::Result<void> DeleteFile(std::string_view key) override;
};

}  // namespace upload
