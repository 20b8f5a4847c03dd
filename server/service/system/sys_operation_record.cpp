/*
 * Stores, deletes and lists the audit rows of console requests. Creating a row checks for the
 * database itself and reports its absence as an ordinary failure, while the other operations go
 * through RequirePrimaryDB. The listing builds a single query step by step: filters, then the
 * count, then paging and order, so the sequence of calls matters.
 */
#include "service/system/sys_operation_record.h"

#include <memory>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/stores.h"
#include "platform/sql/query.h"
#include "service/capture.h"

namespace service::system {

using model::system::SysOperationRecord;

utils::Result<void> OperationRecordService::CreateSysOperationRecord(SysOperationRecord& record) {
    auto db = env_.PrimaryDB();
    if (!db) return utils::Failure("db no init");
    // The user is only referred to by its id: an audit row never writes a user row.
    return Capture([&] { db->Model<SysOperationRecord>().OmitAssociations().Create(record); });
}

utils::Result<void> OperationRecordService::DeleteSysOperationRecord(const SysOperationRecord& record) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        if (record.ID == 0) return utils::Refusal(utils::ErrorKind::kInvalid, {}, "WHERE conditions required");
        db->Model<SysOperationRecord>().Where("id = ?", record.ID).Delete();
        return {};
    });
}

utils::Result<void> OperationRecordService::DeleteSysOperationRecordByIds(const std::vector<std::int64_t>& ids) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<SysOperationRecord>().Where("id IN ?", ids).Delete(); });
}

utils::Result<SysOperationRecord> OperationRecordService::GetSysOperationRecord(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { return db->Model<SysOperationRecord>().Where("id = ?", id).First(); });
}

utils::Result<service::Page<SysOperationRecord>> OperationRecordService::GetSysOperationRecordInfoList(
    const model::system::request::SysOperationRecordSearch& search) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> service::Page<SysOperationRecord> {
        // Each Where narrows `q` in place. An empty Method or Path, or a Status of 0, leaves that
        // column unfiltered.
        auto q = db->Model<SysOperationRecord>();
        if (!search.Method.empty()) q.Where("method = ?", search.Method);
        if (!search.Path.empty()) q.Where("path LIKE ?", "%" + search.Path + "%");
        if (search.Status != 0) q.Where("status = ?", search.Status);
        service::Page<SysOperationRecord> out;
        // Counted after the filters but before Limit and Offset, so the total covers all matching
        // rows: with 45 matches and pages of 10, it is 45 while the list holds at most 10.
        out.total = q.Count();
        // Without a limit or offset in the search, that bound is simply not applied.
        if (auto limit = search.Limit()) q.Limit(*limit);
        if (auto offset = search.Offset()) q.Offset(*offset);
        out.list = q.Order("id", sql::Dir::Desc).Preload("User").Find();
        return out;
    });
}

}  // namespace service::system
