#pragma once
// The console's menus as a new primary database starts with them.
#include <string>

#include "service/system/init_registry.h"

namespace source::system {

class InitMenu final : public service::system::SubInitializer {
public:
    static constexpr int kOrder = 14;
    std::string InitializerName() const override { return "sys_base_menus"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::system
