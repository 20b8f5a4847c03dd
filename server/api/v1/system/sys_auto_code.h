#pragma once
// AutoCodeApi: the code generator's handlers (/autoCode/...): preview, generation into an archive or into the
// source tree, and the databases, tables and columns a form can be filled from.
namespace http {
class Context;
}

namespace v1::system {

struct AutoCodeApi {
    static void PreviewTemp(http::Context& c);  // POST /autoCode/preview
    static void CreateTemp(http::Context& c);   // POST /autoCode/createTemp: a zip, or headers only
    static void GetDB(http::Context& c);        // GET /autoCode/getDB?businessDB=
    static void GetTables(http::Context& c);    // GET /autoCode/getTables?businessDB=&dbName=
    static void GetColumn(http::Context& c);    // GET /autoCode/getColumn?businessDB=&dbName=&tableName=
};

}  // namespace v1::system
