#pragma once
// OperationRecordService: the audit trail of console requests in the primary database.
#include "model/system/sys_operation_record.h"
#include "utils/result.h"

namespace service::system {

class OperationRecordService {
public:
    // Inserts one record; fails when no primary database is open.
    utils::Result<void> CreateSysOperationRecord(model::system::SysOperationRecord& record);
};

}  // namespace service::system
