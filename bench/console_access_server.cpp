// A server for the load test of the console's access path (bench/http/console_access.sh): one handler that reads
// no database, registered twice — on the private group (token check, policy check) and on a public path — so wrk
// can tell what the two checks cost per request.
//   bench_console_access_server <address> <mysql-dsn>
// Prints "token <text>" (a token of role 888, which holds the rule) on standard output once listening.
#include <cstdio>
#include <ctime>
#include <string>

#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "router/handle.h"
#include "service/enter.h"
#include "global/global.h"
#include "middleware/groups.h"
#include "middleware/language.h"
#include "platform/http/engine.h"
#include "platform/http/server.h"
#include "platform/sql/database.h"
#include "service/system/casbin_service.h"
#include "utils/jwt.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <address> <mysql-dsn>\n", argv[0]);
        return 2;
    }
    global::UpdateConfig([](config::Server& s) {
        s.jwt.signing_key = "bench-signing-key";
        s.jwt.expires_time = "7d";
        s.jwt.buffer_time = "1d";
        s.system.env = "public";
        s.language.language = "en";
    });
    sql::Options db_options;
    db_options.table_options = "ENGINE=InnoDB";
    global::SetPrimaryDB(sql::Database::Open(sql::Dialect::MySQL, argv[2], db_options));

    const initialize::Assembly& assembly = initialize::ProcessAssembly();
    service::system::CasbinService& casbin = assembly.services.system.casbin_service;
    auto granted = casbin.UpdateCasbin(888, {{"/casbin/getPolicyPathByAuthorityId", "POST"}});
    if (!granted) {
        std::fprintf(stderr, "cannot store the rule: %s\n", granted.error().message.c_str());
        return 1;
    }

    auto engine = http::Engine::Default();
    engine->Use(middleware::LanguageHandler(global::Facilities()));
    http::RouterGroup open = engine->Group("/public");
    open.POST("/getPolicyPathByAuthorityId", router::Handle(assembly.apis.system.casbin_api, &v1::system::CasbinApi::GetPolicyPathByAuthorityId));
    http::RouterGroup private_group = middleware::PrivateGroup(*engine, assembly.checks);
    private_group.POST("/casbin/getPolicyPathByAuthorityId", router::Handle(assembly.apis.system.casbin_api, &v1::system::CasbinApi::GetPolicyPathByAuthorityId));

    const utils::JWT jwt(global::Config()->jwt, global::TokenRenewalGroup());
    utils::BaseClaims who;
    who.ID = 1;
    who.Username = "admin";
    who.AuthorityId = 888;
    auto token = jwt.CreateToken(jwt.CreateClaims(who));
    if (!token) return 1;

    http::ServerOptions options;
    options.address = argv[1];
    http::Server server(*engine, options);
    if (std::string err = server.Listen(); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("token %s\n", token->c_str());
    std::fflush(stdout);
    std::string reason = server.Serve();
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 0;
}
