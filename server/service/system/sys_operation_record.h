#pragma once
// OperationRecordService: the audit trail of console requests in the primary database.
#include <cstdint>
#include <vector>

#include "model/system/request/sys_dictionary.h"
#include "model/system/sys_operation_record.h"
#include "service/system/sys_dictionary.h"
#include "service/page.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

class OperationRecordService {
public:
    explicit OperationRecordService(const runtime::Facilities& env)
        : env_(env) {}

    // Inserts one record; fails when no primary database is open.
    utils::Result<void> CreateSysOperationRecord(model::system::SysOperationRecord& record);
    // Soft deletes by the primary key (a record without one is refused).
    utils::Result<void> DeleteSysOperationRecord(const model::system::SysOperationRecord& record);
    utils::Result<void> DeleteSysOperationRecordByIds(const std::vector<std::int64_t>& ids);
    utils::Result<model::system::SysOperationRecord> GetSysOperationRecord(std::uint64_t id);
    // Filtered by method, path (contained) and status; newest first.
    utils::Result<service::Page<model::system::SysOperationRecord>> GetSysOperationRecordInfoList(
        const model::system::request::SysOperationRecordSearch& search);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::system
