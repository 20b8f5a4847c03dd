#pragma once
// The access rules of the three seeded roles, written as plain rows of the rule table (the policy engine is
// bound to the process's primary handle, which the initialisation installs only after seeding).
#include <cstdint>
#include <string>

#include "platform/record/schema.h"
#include "service/system/init_registry.h"

namespace source::system {

// One row of the rule table as the seed writes it; the table and its unique index are laid out by the policy
// store.
struct CasbinRule {
    std::uint64_t ID = 0;
    std::string Ptype;
    std::string V0, V1, V2, V3, V4, V5, V6, V7;

    static void Describe(record::Schema<CasbinRule>& s);
};

class InitCasbin final : public service::system::SubInitializer {
public:
    static constexpr int kOrder = 12;
    std::string InitializerName() const override { return "casbin_rule"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::system
