#pragma once
// The six seeded dictionaries (their entries come with the next set).
#include <string>

#include "service/system/init_registry.h"

namespace source::system {

class InitDictionary final : public service::system::SubInitializer {
public:
    static constexpr int kOrder = 13;
    std::string InitializerName() const override { return "sys_dictionaries"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::system
