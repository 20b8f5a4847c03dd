#pragma once
// OperationRecordApi: browsing and pruning the audit trail.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class OperationRecordService;
}  // namespace service::system

namespace v1::system {

class OperationRecordApi {
public:
    OperationRecordApi(const runtime::Facilities& env, service::system::OperationRecordService& records)
        : env_(env), answers_(env), records_(records) {}

    void CreateSysOperationRecord(http::Context& c);
    void DeleteSysOperationRecord(http::Context& c);
    void DeleteSysOperationRecordByIds(http::Context& c);
    void FindSysOperationRecord(http::Context& c);
    void GetSysOperationRecordList(http::Context& c);

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::OperationRecordService& records_;
};

}  // namespace v1::system
