#pragma once
// Usage counters of one database login, kept by the cluster in its metadata database. No id column, no soft
// delete: the cluster owns the rows.
#include <cstdint>
#include <string>

#include "platform/record/schema.h"

namespace model::customer {

struct UserConsumption {
    std::int64_t ClusterId = 0;
    std::string UserName;  // the login name: user tag and name joined by "_"
    std::int64_t Queries = 0;
    std::int64_t TxnsCommitted = 0;
    std::int64_t TxnWriteSize = 0;
    std::int64_t ScannedRows = 0;
    std::int64_t WriteRows = 0;
    std::int64_t NetIo = 0;
    std::int64_t DiskSpaceMB = 0;
    record::Time BeginTime{};
    record::Time EndTime{};
    std::string Status;
    std::string BusinessTradeId;

    static void Describe(record::Schema<UserConsumption>& s) {
        s.Table("user_consumption");
        s.Field("ClusterId", &UserConsumption::ClusterId).Json("clusterId").Form("clusterId").Size(20);
        s.Field("UserName", &UserConsumption::UserName).Json("userName").Form("userName").Size(128);
        // The counters get 64-bit columns: byte and row counts pass 2^31 within days.
        s.Field("Queries", &UserConsumption::Queries).Json("queries").Form("queries");
        s.Field("TxnsCommitted", &UserConsumption::TxnsCommitted).Json("txnsCommitted").Form("txnsCommitted");
        s.Field("TxnWriteSize", &UserConsumption::TxnWriteSize).Json("txnWriteSize").Form("txnWriteSize");
        s.Field("ScannedRows", &UserConsumption::ScannedRows).Json("scannedRows").Form("scannedRows");
        s.Field("WriteRows", &UserConsumption::WriteRows).Json("writeRows").Form("writeRows");
        s.Field("NetIo", &UserConsumption::NetIo).Json("netIo").Form("netIo");
        s.Field("DiskSpaceMB", &UserConsumption::DiskSpaceMB)
            .Json("diskSpaceMB")
            .Form("diskSpaceMB")
            .Column("disk_space_MB");
        s.Field("BeginTime", &UserConsumption::BeginTime).Json("beginTime").Form("beginTime");
        s.Field("EndTime", &UserConsumption::EndTime).Json("endTime").Form("endTime");
        s.Field("Status", &UserConsumption::Status).Json("status").Form("status").Type("text");
        s.Field("BusinessTradeId", &UserConsumption::BusinessTradeId)
            .Json("businessTradeId")
            .Form("businessTradeId")
            .Size(255);
    }
};

}  // namespace model::customer
