#pragma once
// AutoCodePackageApi: the packages generated modules are placed into (/autoCode/createPackage, getPackage,
// delPackage).
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class AutoCodePackageService;
}  // namespace service::system

namespace v1::system {

class AutoCodePackageApi {
public:
    AutoCodePackageApi(const runtime::Facilities& env, service::system::AutoCodePackageService& packages)
        : env_(env), answers_(env), packages_(packages) {}

    void CreatePackage(http::Context& c);  // POST /autoCode/createPackage
    void GetPackage(http::Context& c);     // POST /autoCode/getPackage
    void DelPackage(http::Context& c);     // POST /autoCode/delPackage

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::AutoCodePackageService& packages_;
};

}  // namespace v1::system
