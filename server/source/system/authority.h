#pragma once
// The three seeded roles and the roles whose data each may see.
#include <string>

#include "service/system/init_registry.h"

namespace source::system {

class InitAuthority final : public service::system::SubInitializer {
public:
    static constexpr int kOrder = 13;
    std::string InitializerName() const override { return "sys_authorities"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::system
