#include "service/system/sys_operation_record.h"

#include <exception>

#include "global/global.h"
#include "platform/sql/query.h"

namespace service::system {

using model::system::SysOperationRecord;

utils::Result<void> OperationRecordService::CreateSysOperationRecord(SysOperationRecord& record) {
    auto db = global::PrimaryDB();
    if (!db) return utils::Failure("db no init");
    try {
        db->Model<SysOperationRecord>().Create(record);
        return {};
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
}

}  // namespace service::system
