#pragma once
// DBApi: the first-run set-up page's two public routes.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service {
struct Stores;
}
namespace service::system {
class InitDBService;
}  // namespace service::system

namespace v1::system {

class DBApi {
public:
    DBApi(const runtime::Facilities& env, service::system::InitDBService& init_db, const service::Stores& stores)
        : env_(env), answers_(env), init_db_(init_db), stores_(stores) {}

    void InitDB(http::Context& c);   // POST /init/initdb
    void CheckDB(http::Context& c);  // POST /init/checkdb

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::InitDBService& init_db_;
    const service::Stores& stores_;
};

}  // namespace v1::system
