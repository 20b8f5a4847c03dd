/*
 * Builds the process-wide state that the tenant administration routes work on, sends them requests
 * without a socket and seeds the rows they read. The constructor installs the tools database and
 * the configuration before it builds the engine, and the destructor takes both out of the globals
 * again. Because that state is global, only one AdminEnv may live at a time. Requests go through
 * Post(), while the Add helpers write through the services directly.
 */
#pragma once
// One tenant administration environment per test: a fresh tools database on MariaDB (migrated, installed under its
// alias), a tenant database on the cluster, the configuration with the cluster's address and a service key, and the
// server's real route table in an in-process engine.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "global/global.h"
#include "initialize/router.h"
#include "initialize/table_registry.h"
#include "integration/tenant_admin/cluster.h"
#include "integration/tenant_records/tenant_fixture.h"
#include "model/customer/role_assign.h"
#include "model/customer/varnok_user.h"
#include "model/user/role_privilege.h"
#include "platform/binding/json.h"
#include "platform/http/engine.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/user_service.h"
#include "service/user/role_privilege_service.h"

namespace admintest {

using nlohmann::json;

// Stored in the configuration and sent as the x-service-key header, so the two sides agree by
// construction.
inline constexpr const char* kServiceKey = "svc-key-for-tests";

// The defaults mark what was not received: code stays -1 when the body is empty, is not a JSON
// object or has no code field. The raw body is kept for such answers.
struct Answer {
    int status = 0;
    int code = -1;
    json data;
    std::string msg;
    std::string body;
};

class AdminEnv {
public:
    AdminEnv() {
        // The tables must exist before the database is installed under its alias, as the services
        // find it through the global list from then on.
        tools_db = tools.Open();
        initialize::MigrateTenantTables(*tools_db);
        tenanttest::InstallTenantDb(tools_db);
        cfg.mgr_server.mgr_ip = testsupport::RequireEnv("PG_HOST");
        cfg.mgr_server.mgr_port = testsupport::RequireEnv("PG_PORT");
        cfg.mgr_server.admin_user = testsupport::RequireEnv("PG_USER");
        cfg.mgr_server.admin_password = testsupport::RequireEnv("PG_PASSWORD");
        cfg.mgr_server.role_password = "role-pw";
        cfg.saas.service_key = kServiceKey;
        Apply();
        engine = initialize::Routers();
        tag = tenanttest::UniqueName("tg");
        tenant_db = cluster.CreateDatabase(tag + "_db");
    }
    ~AdminEnv() {
        // Runs before any member is destroyed, so the globals let go of the tools database before
        // the scratch database behind it is removed.
        global::SetDatabaseList({});
        global::StoreConfig(std::make_shared<config::Server>());
    }

    // Publishes a copy, so a test that changes cfg must call Apply() again before the server code
    // sees the change.
    void Apply() { global::StoreConfig(std::make_shared<config::Server>(cfg)); }

    // The tenant database as its owner (the cluster administrator) reaches it.
    std::string TenantDsn() const {
        return clustertest::Cluster::DsnFor(tenant_db, testsupport::RequireEnv("PG_USER"),
                                            testsupport::RequireEnv("PG_PASSWORD"));
    }

    // Takes the body as raw text, which also allows malformed JSON to be sent. With with_key false
    // the header is left out altogether.
    Answer Post(const std::string& path, const std::string& body, bool with_key = true) const {
        http::LocalRequest r;
        r.method = "POST";
        r.target = path;
        r.body = body;
        r.headers.Add("Content-Type", "application/json");
        if (with_key) r.headers.Add("x-service-key", kServiceKey);
        http::LocalResponse res = engine->Perform(r);
        Answer a;
        a.status = res.status;
        a.body = res.body;
        if (!res.body.empty()) {
            // Parsing with exceptions turned off yields a discarded value for bad text;
            // is_object() is then false and the defaults remain.
            json j = json::parse(res.body, nullptr, false);
            if (j.is_object()) {
                a.code = j.value("code", -1);
                // Indexing adds a null member when "data" is absent, so a missing field and an
                // explicit null look the same to the test.
                a.data = j["data"];
                a.msg = j.value("msg", "");
            }
        }
        return a;
    }
    Answer Post(const std::string& path, const json& body, bool with_key = true) const {
        return Post(path, body.dump(), with_key);
    }

    // A tenant account row (no cluster objects).
    model::customer::VarnokUser AddAccount(const std::string& name, std::uint64_t pid, const std::string& db_user,
                                           const std::string& db_name = "") {
        model::customer::VarnokUser u;
        u.Name = name;
        u.Password = "pw";
        u.UserTag = tag;
        u.Pid = static_cast<std::int64_t>(pid);
        // An account without a parent is a main user: pid 0 gives 1, pid 12 gives 0.
        u.MainUser = pid == 0 ? 1 : 0;
        u.DbUser = db_user;
        u.DbName = db_name;
        u.PgDsn = "postgres://" + db_user + "@x/" + db_name;
        auto r = service::customer::UserService(global::Facilities()).CreateVarnokUser(u);
        EXPECT_TRUE(r) << r.error().message;
        return u;
    }
    // A connection-limit role row and its role on the cluster.
    model::user::RolePrivilege AddLimitRole(std::int64_t max_connects, bool on_cluster = true) {
        model::user::RolePrivilege p;
        // The limit is part of the name: tag "tg1" with 5 connections gives "tg1_vip5". Asking
        // twice for the same limit on the cluster would fail on the duplicate role.
        p.RoleName = tag + "_vip" + std::to_string(max_connects);
        p.MaxConnects = max_connects;
        auto r = service::user::RolePrivilegeService(global::Facilities()).CreateVarnokRolePrivilege(p);
        EXPECT_TRUE(r) << r.error().message;
        // Leaving this out gives a row whose role the cluster does not know. The role created here
        // carries no connection limit itself.
        if (on_cluster) cluster.CreateRole(p.RoleName);
        return p;
    }
    void AddAssignment(std::uint64_t user_id, std::int64_t role_id) {
        model::customer::RoleAssign a;
        a.UserId = user_id;
        a.RoleId = role_id;
        a.ValidPeriod = "permanent";
        a.ApplyAllCluster = true;
        auto r = service::customer::RoleAssignService(global::Facilities()).CreateRoleAssign(a);
        EXPECT_TRUE(r) << r.error().message;
    }

    // Declaration order matters: members are destroyed in reverse, so the tools_db handle goes
    // before the scratch database it was opened from.
    tenanttest::ScratchDb tools{sql::Dialect::MySQL, "tools"};
    std::shared_ptr<sql::Database> tools_db;
    clustertest::Cluster cluster;
    config::Server cfg;
    std::unique_ptr<http::Engine> engine;
    std::string tag;
    std::string tenant_db;
};

}  // namespace admintest
