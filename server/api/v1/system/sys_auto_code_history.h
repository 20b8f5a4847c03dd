#pragma once
// AutoCodeHistoryApi: the recorded generations (/autoCode/getMeta, rollback, delSysHistory, getSysHistory).
namespace http {
class Context;
}

namespace v1::system {

struct AutoCodeHistoryApi {
    static void GetMeta(http::Context& c);        // POST /autoCode/getMeta {id}
    static void RollBack(http::Context& c);       // POST /autoCode/rollback {id, deleteTable}
    static void DelSysHistory(http::Context& c);  // POST /autoCode/delSysHistory {id}
    static void GetSysHistory(http::Context& c);  // POST /autoCode/getSysHistory PageInfo
};

}  // namespace v1::system
