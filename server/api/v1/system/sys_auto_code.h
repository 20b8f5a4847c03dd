#pragma once
// AutoCodeApi: the code generator's handlers (/autoCode/...): preview, generation into an archive or into the
// source tree, and the databases, tables and columns a form can be filled from.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class ApiService;
class AutoCodeService;
}  // namespace service::system

namespace v1::system {

class AutoCodeApi {
public:
    AutoCodeApi(const runtime::Facilities& env, service::system::AutoCodeService& auto_code, service::system::ApiService& apis)
        : env_(env), answers_(env), auto_code_(auto_code), apis_(apis) {}

    void PreviewTemp(http::Context& c);  // POST /autoCode/preview
    void CreateTemp(http::Context& c);   // POST /autoCode/createTemp: a zip, or headers only
    void GetDB(http::Context& c);        // GET /autoCode/getDB?businessDB=
    void GetTables(http::Context& c);    // GET /autoCode/getTables?businessDB=&dbName=
    void GetColumn(http::Context& c);    // GET /autoCode/getColumn?businessDB=&dbName=&tableName=

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::AutoCodeService& auto_code_;
    service::system::ApiService& apis_;
};

}  // namespace v1::system
