/*
 * Declares the initializer that creates the media library table, fills it, and reports for each of
 * the two steps whether it is already done.
 */
#pragma once
// The two example records of the console's media library.
#include <string>

#include "service/system/init_registry.h"

namespace source::example {

class InitExaFile final : public service::system::SubInitializer {
public:
    // Read by the Register template in source/register.cpp.
    static constexpr int kOrder = 1001;
    // Also the context key of the inserted records.
    std::string InitializerName() const override { return "exa_file_upload_and_downloads"; }
    service::system::InitContext MigrateTable(service::system::InitContext ctx) override;
    bool TableCreated(const service::system::InitContext& ctx) override;
    service::system::InitContext InitializeData(service::system::InitContext ctx) override;
    bool DataInserted(const service::system::InitContext& ctx) override;
};

}  // namespace source::example
