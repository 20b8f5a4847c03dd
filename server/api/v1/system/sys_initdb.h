#pragma once
// DBApi: the first-run set-up page's two public routes.
namespace http {
class Context;
}

namespace v1::system {

struct DBApi {
    static void InitDB(http::Context& c);   // POST /init/initdb
    static void CheckDB(http::Context& c);  // POST /init/checkdb
};

}  // namespace v1::system
