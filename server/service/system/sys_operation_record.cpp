#include "service/system/sys_operation_record.h"

#include "global/global.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

using model::system::SysOperationRecord;

utils::Result<void> OperationRecordService::CreateSysOperationRecord(SysOperationRecord& record) {
    auto db = global::PrimaryDB();
    if (!db) return utils::Failure("db no init");
    return Capture([&] { db->Model<SysOperationRecord>().Create(record); });
}

}  // namespace service::system
