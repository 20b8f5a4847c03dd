#pragma once
// The console's API registry as a new primary database starts with it.
#include <string>
#include <utility>
#include <vector>

#include "service/system/init_registry.h"

namespace source::system {

class InitApi final : public service::system::SubInitializer {
public:
    static constexpr int kOrder = 11;
    std::string InitializerName() const override { return "sys_apis"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

// The (method, path) pairs of the seeded registry, in insertion order.
std::vector<std::pair<std::string, std::string>> SeedApiRoutes();

}  // namespace source::system
