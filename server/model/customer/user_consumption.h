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
        s.Keys(record::KeyStyle::LowerCamel);
        s.Field("ClusterId", &UserConsumption::ClusterId).Size(20);
        s.Field("UserName", &UserConsumption::UserName).Size(128);
        // The counters get 64-bit columns: byte and row counts pass 2^31 within days.
        s.Field("Queries", &UserConsumption::Queries);
        s.Field("TxnsCommitted", &UserConsumption::TxnsCommitted);
        s.Field("TxnWriteSize", &UserConsumption::TxnWriteSize);
        s.Field("ScannedRows", &UserConsumption::ScannedRows);
        s.Field("WriteRows", &UserConsumption::WriteRows);
        s.Field("NetIo", &UserConsumption::NetIo);
        s.Field("DiskSpaceMB", &UserConsumption::DiskSpaceMB).Column("disk_space_MB");
        s.Field("BeginTime", &UserConsumption::BeginTime);
        s.Field("EndTime", &UserConsumption::EndTime);
        s.Field("Status", &UserConsumption::Status).Type("text");
        s.Field("BusinessTradeId", &UserConsumption::BusinessTradeId).Size(255);
    }
};

}  // namespace model::customer
