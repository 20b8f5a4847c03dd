#pragma once
// AutoCodePackageApi: the packages generated modules are placed into (/autoCode/createPackage, getPackage,
// delPackage).
namespace http {
class Context;
}

namespace v1::system {

struct AutoCodePackageApi {
    static void CreatePackage(http::Context& c);  // POST /autoCode/createPackage
    static void GetPackage(http::Context& c);     // POST /autoCode/getPackage
    static void DelPackage(http::Context& c);     // POST /autoCode/delPackage
};

}  // namespace v1::system
