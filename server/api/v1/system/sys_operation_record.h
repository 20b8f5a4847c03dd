#pragma once
// OperationRecordApi: browsing and pruning the audit trail.
namespace http {
class Context;
}

namespace v1::system {

struct OperationRecordApi {
    static void CreateSysOperationRecord(http::Context& c);
    static void DeleteSysOperationRecord(http::Context& c);
    static void DeleteSysOperationRecordByIds(http::Context& c);
    static void FindSysOperationRecord(http::Context& c);
    static void GetSysOperationRecordList(http::Context& c);
};

}  // namespace v1::system
