#pragma once
// ConfigRewriteApi: POST /base/update-config points the configuration file at a new cluster. Reached only through
// the service-key guard: it rewrites the whole file, credentials and signing key included.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class ConfigRewriteService;
}  // namespace service::system

namespace v1::system {

class ConfigRewriteApi {
public:
    ConfigRewriteApi(const runtime::Facilities& env, service::system::ConfigRewriteService& config_rewrite)
        : env_(env), answers_(env), config_rewrite_(config_rewrite) {}

    void UpdateConfig(http::Context& c);

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::ConfigRewriteService& config_rewrite_;
};

}  // namespace v1::system
