#pragma once
// The seed initializers against a fresh primary database on MariaDB or PostgreSQL: registered as the process
// registers them, run in the two passes of the initialisation flow (tables, then data), and what they wrote read
// back with the vendors' own clients.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/server.h"
#include "global/global.h"
#include "initialize/table_registry.h"
#include "platform/log/logger.h"
#include "platform/sql/database.h"
#include "service/system/init_registry.h"
#include "source/register.h"
#include "support/engine_call.h"
#include "support/scratch_db.h"

namespace seedtest {

using service::system::InitContext;
using service::system::SubInitializer;

inline constexpr const char* kAdminPassword = "admin-initial-Pa55";
inline constexpr const char* kDemoPassword = "demo-initial-Pa55";
inline constexpr const char* kSiteUrl = "https://site.example.org/home";
inline constexpr const char* kMarketUrl = "https://market.example.org/plugins";
inline constexpr const char* kFileUrl = "https://files.example.org/10.png";
inline constexpr const char* kLogoUrl = "https://files.example.org/logo.png";

// Every log entry of any level, with its text fields, so a test can look for what must never be logged.
class AllLog final : public logging::Logger {
public:
    bool Enabled(logging::Level) const override { return true; }
    void Write(logging::Level, std::string_view message, std::span<const logging::Field> fields,
               const std::source_location&) override {
        std::string line(message);
        for (const auto& f : fields)
            if (auto s = std::get_if<std::string>(&f.value)) line += " " + f.key + "=" + *s;
        std::lock_guard lock(mu_);
        text_ += line + "\n";
    }
    std::string Text() {
        std::lock_guard lock(mu_);
        return text_;
    }

private:
    std::mutex mu_;
    std::string text_;
};

class Seed : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    void SetUp() override {
        scratch = std::make_unique<dbtest::ScratchDb>(GetParam());
        db = scratch->Open();
        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");
        log = std::make_shared<AllLog>();
        global::SetLog(log);
        global::UpdateConfig([](config::Server& s) {
            s.system.init_admin_password = kAdminPassword;
            s.system.init_demo_password = kDemoPassword;
            s.system.init_admin_nickname = "Site Owner";
            s.system.init_admin_avatar = "https://img.example.org/admin.png";
            s.system.init_admin_email = "owner@example.org";
            s.system.init_demo_avatar = "https://img.example.org/demo.png";
            s.system.init_demo_email = "demo@example.org";
            s.system.site_url = kSiteUrl;
            s.system.plugin_market_url = kMarketUrl;
            s.system.init_file_url = kFileUrl;
            s.system.init_logo_url = kLogoUrl;
        });
        service::system::ClearInitializers();
        initialize::RegisterEnsureTables();
        source::RegisterSeedInitializers();
        initializers = service::system::SortedInitializers();
    }

    void TearDown() override {
        service::system::ClearInitializers();
        if (db) db->Close();
        db.reset();
        scratch.reset();
    }

    InitContext Context(const std::string& language = "zh") const {
        return {{"db", db},
                {service::system::kInitLanguageKey, language},
                {service::system::kInitEnvKey, &global::Facilities()}};
    }

    // The flow's two passes over the registered initializers: missing tables first, then every set whose data is
    // not there yet. Returns the names of the sets that inserted.
    std::vector<std::string> RunAll(InitContext& ctx) {
        for (const auto& o : initializers)
            if (!o.initializer->TableCreated(ctx)) ctx = o.initializer->MigrateTable(ctx);
        std::vector<std::string> inserted;
        for (const auto& o : initializers) {
            if (o.initializer->DataInserted(ctx)) continue;
            ctx = o.initializer->InitializeData(ctx);
            inserted.push_back(o.initializer->InitializerName());
        }
        return inserted;
    }

    // Every table of every registered initializer.
    void MigrateAll() {
        InitContext ctx = Context();
        for (const auto& o : initializers) ctx = o.initializer->MigrateTable(ctx);
    }

    std::shared_ptr<SubInitializer> Named(const std::string& name) const {
        for (const auto& o : initializers)
            if (o.initializer->InitializerName() == name) return o.initializer;
        ADD_FAILURE() << "no initializer " << name;
        return nullptr;
    }

    std::vector<std::string> Col(const std::string& sql) const { return scratch->Column(sql); }
    std::string One(const std::string& sql) const {
        auto c = Col(sql);
        return c.empty() ? "<no row>" : c.front();
    }
    int Count(const std::string& sql) const { return std::stoi(One(sql)); }

    std::unique_ptr<dbtest::ScratchDb> scratch;
    std::shared_ptr<sql::Database> db;
    std::shared_ptr<AllLog> log;
    std::vector<service::system::OrderedInitializer> initializers;
};

inline std::string KindName(const ::testing::TestParamInfo<dbtest::Kind>& info) {
    return info.param == dbtest::Kind::MySQL ? "MySQL" : "Postgres";
}

}  // namespace seedtest
