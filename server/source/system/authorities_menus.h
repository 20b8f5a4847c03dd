/*
 * Declares the seeding step that links roles to menus; it has no table of its own and works from
 * the rows that the role and menu steps leave in the context.
 */
#pragma once
// Which seeded menus each seeded role sees.
#include <string>

#include "service/system/init_registry.h"

namespace source::system {

class InitMenuAuthority final : public service::system::SubInitializer {
public:
    // Above InitAuthority's 13 and InitMenu's 14, whose context entries InitializeData reads.
    static constexpr int kOrder = 27;
    std::string InitializerName() const override { return "sys_menu_authorities"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::system
