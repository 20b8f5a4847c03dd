// A server for the login load test (bench/http/login.sh): POST /base/login with the real handler, and the cheap
// private GET /user/getUserInfo behind the token and policy checks, on the real HTTP server over MariaDB.
//   bench_login_server <address> <mysql-dsn> <captchas per wrk thread> <wrk threads>
// Captcha answers "123456" are put into the process's store beforehand under the ids "c<thread>-<n>" (the load
// script sends each once). Prints "token <text>" (a token of the seeded user, role 888) once listening.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "router/handle.h"
#include "service/enter.h"
#include "global/global.h"
#include "middleware/groups.h"
#include "middleware/language.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_user.h"
#include "platform/captcha/store.h"
#include "platform/http/engine.h"
#include "platform/http/server.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "service/system/casbin_service.h"
#include "utils/bcrypt.h"
#include "utils/jwt.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <address> <mysql-dsn> <captchas per thread> <threads>\n", argv[0]);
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
    auto db = sql::Database::Open(sql::Dialect::MySQL, argv[2], db_options);
    global::SetPrimaryDB(db);
    using namespace model::system;
    sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, JwtBlacklist>(*db);
    SysAuthority role;
    role.AuthorityId = 888;
    role.AuthorityName = "admin";
    db->Model<SysAuthority>().Create(role);
    SysUser user;
    user.Username = "admin";
    user.UUID = "5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f";
    user.Password = *utils::BcryptHash("bench-password");
    user.Authorities = {role};
    db->Model<SysUser>().Create(user);

    const initialize::Assembly& assembly = initialize::ProcessAssembly();
    service::system::CasbinService& casbin = assembly.services.system.casbin_service;
    if (auto granted = casbin.UpdateCasbin(888, {{"/user/getUserInfo", "GET"}}); !granted) {
        std::fprintf(stderr, "cannot store the rule: %s\n", granted.error().message.c_str());
        return 1;
    }
    const int per_thread = std::atoi(argv[3]);
    const int threads = std::atoi(argv[4]);
    for (int t = 0; t < threads; ++t)
        for (int n = 0; n < per_thread; ++n)
            global::CaptchaStore().Set("c" + std::to_string(t) + "-" + std::to_string(n), "123456");

    auto engine = http::Engine::Default();
    engine->Use(middleware::LanguageHandler(global::Facilities()));
    engine->POST("/base/login", router::Handle(assembly.apis.system.login_api, &v1::system::LoginApi::Login));
    http::RouterGroup private_group = middleware::PrivateGroup(*engine, assembly.checks);
    private_group.GET("/user/getUserInfo", router::Handle(assembly.apis.system.user_api, &v1::system::UserApi::GetUserInfo));

    const utils::JWT jwt(global::Config()->jwt, global::TokenRenewalGroup());
    utils::BaseClaims who{user.UUID, user.ID, user.Username, user.NickName, 888};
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
