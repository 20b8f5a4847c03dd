/*
 * Runs requests through an in-process engine and pairs each JSON answer with the rows it left in a
 * throwaway database. SetUp creates that database over an administrative connection, publishes it
 * as the process-wide primary handle, installs a capturing logger and only then registers the
 * routes. The helpers send requests through the engine but read results with plain SQL on `db`, so
 * a wrong answer and a wrong write show up separately. TearDown withdraws the global handle before
 * it closes and drops the database.
 */
#pragma once
// The API registry and the access-rule endpoints against a fresh primary database on MariaDB or PostgreSQL: the
// handlers are registered on an in-process engine without the token and policy steps, requests are run through
// it, and what they wrote is read back from the tables.
//
// The policy engine is created once per process over the primary database of its first use; CTest runs every test
// in a process of its own, so each test's engine sits on that test's database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "api/v1/system/sys_api.h"
#include "api/v1/system/sys_casbin.h"
#include "global/global.h"
#include "global/translator.h"
#include "integration/sql_layer/fixture.h"
#include "support/acting_role.h"
#include "support/test_assembly.h"
#include "router/handle.h"
#include "support/engine_call.h"
#include "model/system/sys_api.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"
#include "platform/log/logger.h"
#include "platform/sql/migrator.h"
#include "platform/sql/sql.h"

namespace apitest {

using nlohmann::json;

// Entries written through the process logger.
class CapturedLog final : public logging::Logger {
public:
    struct Entry {
        logging::Level level;
        std::string message;
        std::vector<std::pair<std::string, std::string>> fields;  // text values only
        // The first field with this key wins. A key that is absent, or whose value was not text,
        // reads as "" just like an empty text value.
        std::string Field(const std::string& key) const {
            for (const auto& [k, v] : fields)
                if (k == key) return v;
            return "";
        }
    };

    // Accepting all levels keeps callers that ask first from skipping an entry.
    bool Enabled(logging::Level) const override { return true; }
    // The message and fields are views that belong to the caller, so they are copied into an owned
    // Entry. This happens before the lock is taken, which leaves only the append inside it.
    void Write(logging::Level level, std::string_view message, std::span<const logging::Field> fields,
               const std::source_location&) override {
        Entry e{level, std::string(message), {}};
        // get_if gives null for a value of another type, and such a field is dropped.
        for (const auto& f : fields)
            if (const auto* s = std::get_if<std::string>(&f.value)) e.fields.emplace_back(f.key, *s);
        std::lock_guard lock(mu_);
        entries_.push_back(std::move(e));
    }
    // Returns copies made under the lock, so a test can walk the result while other threads go on
    // logging.
    std::vector<Entry> Errors() const {
        std::lock_guard lock(mu_);
        std::vector<Entry> out;
        for (const auto& e : entries_)
            if (e.level == logging::Level::Error) out.push_back(e);
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
};

// The code starts at -1 so that an unfilled answer cannot pass for success, which is 0.
struct Answer {
    int status = 0;
    int code = -1;
    json data;
    std::string msg;
};

// One row of casbin_rule: v0, v1 and v2 in this order. The defaulted equality lets a whole vector
// of rules be compared in one expectation.
struct Rule {
    std::string role, path, method;
    bool operator==(const Rule&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Rule;
// failures then show the three texts.
inline void PrintTo(const Rule& r, std::ostream* os) {
    *os << "(" << r.role << ", " << r.path << ", " << r.method << ")";
}

class Registry : public ::testing::TestWithParam<sql::Dialect> {
protected:
    void SetUp() override {
        // The static count outlives the fixture object, so a second test in the same process
        // reaches 2 and fails here, before it touches a database.
        static int tests_in_process = 0;
        ASSERT_EQ(++tests_in_process, 1)
            << "the policy engine stays on the database of the first test of the process: run one test per process "
               "(ctest does; directly, pass --gtest_filter with one test)";
        const sql::Dialect d = GetParam();
        addr_ = sqltest::Address(d);
        ASSERT_TRUE(addr_.missing.empty())
            << "database server not configured (run under scripts/services): missing " << addr_.missing;
        static std::atomic<int> counter{0};
        // The process id keeps tests that CTest runs in parallel apart: process 4242 gets
        // apireg_4242_0.
        name_ = "apireg_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        // The new database does not exist yet, so the first connection goes to one the server
        // already has. It stays open because TearDown needs it for the drop.
        admin_ = sql::Database::Open(d, sqltest::Dsn(d, addr_, d == sql::Dialect::MySQL ? "mysql" : "postgres"));
        admin_->Exec("CREATE DATABASE " + admin_->Ident(name_));
        sql::Options o;
        if (d == sql::Dialect::MySQL) o.table_options = "ENGINE=InnoDB";
        db = sql::Database::Open(d, sqltest::Dsn(d, addr_, name_), std::move(o));
        sql::AutoMigrate<model::system::SysApi>(*db);
        // Has to come before the first request, since the policy engine keeps the primary database
        // it finds at first use.
        global::SetPrimaryDB(db);

        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");
        log = std::make_shared<CapturedLog>();
        global::SetLog(log);

        using v1::system::CasbinApi;
        using v1::system::SystemApiApi;
        http::RouterGroup api = engine.Group("/api");
        api.POST("/createApi", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::CreateApi));
        api.POST("/deleteApi", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::DeleteApi));
        api.POST("/getApiById", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::GetApiById));
        api.POST("/updateApi", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::UpdateApi));
        api.DELETE("/deleteApisByIds", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::DeleteApisByIds));
        api.POST("/getAllApis", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::GetAllApis));
        api.POST("/getApiList", router::Handle(testsupport::SystemApis().system_api_api, &v1::system::SystemApiApi::GetApiList));
        http::RouterGroup casbin = engine.Group("/casbin");
        // No token step runs here, so ActAs supplies role 888 ahead of the handler.
        casbin.POST("/updateCasbin", testsupport::ActAs(888), router::Handle(testsupport::SystemApis().casbin_api, &v1::system::CasbinApi::UpdateCasbin));
        casbin.POST("/getPolicyPathByAuthorityId", router::Handle(testsupport::SystemApis().casbin_api, &v1::system::CasbinApi::GetPolicyPathByAuthorityId));
    }

    // Also runs after a failed SetUp, hence the null checks. Close is explicit because reset gives
    // up only this reference, and PostgreSQL refuses to drop a database with open sessions; WITH
    // (FORCE) ends those that remain.
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        if (db) db->Close();
        db.reset();
        if (admin_) {
            admin_->Exec("DROP DATABASE " + admin_->Ident(name_) +
                         (GetParam() == sql::Dialect::Postgres ? " WITH (FORCE)" : ""));
            admin_->Close();
        }
    }

    Answer Call(const std::string& method, const std::string& path, const std::string& body) const {
        testsupport::EnvelopeAnswer e = testsupport::CallEngineText(engine, method, path, body);
        return {e.status, e.code, e.data, e.msg};
    }
    Answer Post(const std::string& path, const json& body) const { return Call("POST", path, body.dump()); }

    // Creates an API through the endpoint; its id read back from the table.
    std::uint64_t AddApi(const std::string& path, const std::string& method, const std::string& group = "g",
                         const std::string& description = "d") {
        Answer a = Post("/api/createApi",
                        {{"path", path}, {"method", method}, {"apiGroup", group}, {"description", description}});
        EXPECT_EQ(a.code, 0) << a.msg;
        // Soft-deleted rows are left out, so an API that was deleted and added again still yields
        // exactly one row.
        sql::Rows rows =
            db->Raw("SELECT id FROM sys_apis WHERE path = ? AND method = ? AND deleted_at IS NULL", path, method);
        EXPECT_EQ(rows.size(), 1u) << path << " " << method;
        // The expectations above do not stop the helper, so a missing row comes back as id 0.
        return rows.empty() ? 0 : rows.u64(0, 0).value_or(0);
    }

    // Replaces a role's rules through the endpoint.
    Answer SetRules(std::uint64_t role, const std::vector<std::pair<std::string, std::string>>& pairs) {
        // Starting from an explicit array makes an empty list go out as [] and not as null.
        json infos = json::array();
        for (const auto& [path, method] : pairs) infos.push_back({{"path", path}, {"method", method}});
        return Post("/casbin/updateCasbin", {{"authorityId", role}, {"casbinInfos", infos}});
    }

    // Every stored rule, in id order.
    std::vector<Rule> StoredRules() const {
        sql::Rows rows = db->Raw("SELECT v0, v1, v2 FROM casbin_rule ORDER BY id");
        std::vector<Rule> out;
        // A NULL column reads as "".
        for (std::size_t i = 0; i < rows.size(); ++i)
            out.push_back({rows.text(i, 0).value_or(""), rows.text(i, 1).value_or(""), rows.text(i, 2).value_or("")});
        return out;
    }

    // Paths of the live APIs in the answer's order.
    static std::vector<std::string> Paths(const json& list) {
        std::vector<std::string> out;
        // An element without a path gives "", so the result keeps the length of the list.
        for (const auto& a : list) out.push_back(a.value("path", ""));
        return out;
    }

    // Whether the row of `id` is soft-deleted (true), live (false); fails the test when it is gone.
    bool SoftDeleted(std::uint64_t id) const {
        sql::Rows rows = db->Raw("SELECT deleted_at FROM sys_apis WHERE id = ?", id);
        EXPECT_EQ(rows.size(), 1u) << "row " << id;
        // A missing row also returns false, but the expectation above has already failed the test
        // by then.
        return !rows.empty() && !rows.is_null(0, 0);
    }

    // The error entries logged under `message`, with their `error` field.
    std::vector<std::string> LoggedErrors(const std::string& message) const {
        std::vector<std::string> out;
        for (const auto& e : log->Errors())
            if (e.message == message) out.push_back(e.Field("error"));
        return out;
    }

    std::shared_ptr<sql::Database> db;
    std::shared_ptr<CapturedLog> log;
    http::Engine engine;

private:
    sqltest::ServerAddress addr_;
    std::string name_;
    std::shared_ptr<sql::Database> admin_;
};

}  // namespace apitest

// Each use derives a class of its own, which gives the suite its own name, and runs its tests once
// per server.
#define API_REGISTRY_SUITE(Suite)                                                                            \
    class Suite : public ::apitest::Registry {};                                                             \
    INSTANTIATE_TEST_SUITE_P(Servers, Suite, ::testing::Values(sql::Dialect::MySQL, sql::Dialect::Postgres), \
                             ::sqltest::ServerName)
