#pragma once
// A log row of one metering submission. Written only through the administration endpoints.
#include <cstdint>
#include <optional>
#include <string>

#include "global/do_model.h"

namespace model::customer {

struct PlayLog : global::DoModel {
    std::string Category;  // one of the metering dimensions
    std::string CustomerIdentifier;
    std::optional<std::int64_t> LastValue;
    std::optional<std::int64_t> NowValue;
    std::string ProductCode;
    std::optional<std::int64_t> Quantity;
    std::optional<std::int64_t> Status;  // 1 success, 0 failure
    std::string UserName;

    static void Describe(record::Schema<PlayLog>& s) {
        s.Table("varnok_play_log");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        // PostgreSQL has no inline enumeration type: the same set is enforced by a check.
        s.Field("Category", &PlayLog::Category)
            .Type(
                "enum('queries','txns_committed','txn_write_size','scanned_rows','write_rows','net_io',"
                "'disk_space_MB')",
                "text CHECK (\"category\" IN ('queries','txns_committed','txn_write_size','scanned_rows',"
                "'write_rows','net_io','disk_space_MB'))");
        s.Field("CustomerIdentifier", &PlayLog::CustomerIdentifier).Size(255).Comment("客户ID");
        // Counter values get 64-bit columns: metering counters outgrow a small integer at once.
        s.Field("LastValue", &PlayLog::LastValue).Comment("上次提交");
        s.Field("NowValue", &PlayLog::NowValue).Comment("本次提交");
        s.Field("ProductCode", &PlayLog::ProductCode).Size(255).Comment("产品ID");
        s.Field("Quantity", &PlayLog::Quantity).Comment("数量");
        s.Field("Status", &PlayLog::Status).Comment("状态1成功，0失败");
        s.Field("UserName", &PlayLog::UserName).Size(255);
    }
};

}  // namespace model::customer
