#pragma once
// The two seeded console users, admin and demo_user, and the roles they hold.
#include <string>

#include "service/system/init_registry.h"

namespace source::system {

class InitUser final : public service::system::SubInitializer {
public:
    static constexpr int kOrder = 14;
    std::string InitializerName() const override { return "sys_users"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::system
