#pragma once
// AutoCodeHistoryApi: the recorded generations (/autoCode/getMeta, rollback, delSysHistory, getSysHistory).
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class AutoCodeHistoryService;
}  // namespace service::system

namespace v1::system {

class AutoCodeHistoryApi {
public:
    AutoCodeHistoryApi(const runtime::Facilities& env, service::system::AutoCodeHistoryService& history)
        : env_(env), answers_(env), history_(history) {}

    void GetMeta(http::Context& c);        // POST /autoCode/getMeta {id}
    void RollBack(http::Context& c);       // POST /autoCode/rollback {id, deleteTable}
    void DelSysHistory(http::Context& c);  // POST /autoCode/delSysHistory {id}
    void GetSysHistory(http::Context& c);  // POST /autoCode/getSysHistory PageInfo

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::AutoCodeHistoryService& history_;
};

}  // namespace v1::system
