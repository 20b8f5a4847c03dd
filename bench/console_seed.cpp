// Seeds a primary database for the console load test (bench/console/run.sh) and prints a token for the real server
// binary to accept:
//   bench_console_seed <mysql|pgsql> <dsn> <signing key> [details]
// The database gets the dictionary, API and operation-record tables, one dictionary with `details` details
// (default 1000) and the rules that let role 888 call GET /sysDictionaryDetail/findSysDictionaryDetail and the
// audited POST /api/createApi. Prints "token <text>" (role 888) and "ids <first> <last>" (the details' keys).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/global.h"
#include "model/system/sys_api.h"
#include "model/system/sys_dictionary.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "service/system/casbin_service.h"
#include "utils/jwt.h"

int main(int argc, char** argv) {
    using namespace model::system;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <mysql|pgsql> <dsn> <signing key> [details]\n", argv[0]);
        return 2;
    }
    const bool mysql = std::string(argv[1]) == "mysql";
    const std::string signing_key = argv[3];
    const int details = argc > 4 ? std::atoi(argv[4]) : 1000;
    global::UpdateConfig([&](config::Server& s) {
        s.jwt.signing_key = signing_key;
        s.jwt.expires_time = "7d";
        s.jwt.buffer_time = "1d";
        s.jwt.issuer = "bench";
    });
    sql::Options options;
    if (mysql) options.table_options = "ENGINE=InnoDB";
    auto db = sql::Database::Open(mysql ? sql::Dialect::MySQL : sql::Dialect::Postgres, argv[2], options);
    global::SetPrimaryDB(db);
    sql::AutoMigrate<SysDictionary, SysDictionaryDetail, SysApi, SysOperationRecord>(*db);

    SysDictionary dictionary;
    dictionary.Name = "Load test";
    dictionary.Type = "load_test";
    dictionary.Status = true;
    dictionary.Desc = "rows read by the console load test";
    db->Model<SysDictionary>().Create(dictionary);
    std::uint64_t first = 0, last = 0;
    for (int i = 0; i < details; ++i) {
        SysDictionaryDetail d;
        d.Label = "label " + std::to_string(i);
        d.Value = i;
        d.Status = i % 2 == 0;
        d.Sort = i;
        d.SysDictionaryID = static_cast<std::int64_t>(dictionary.ID);
        db->Model<SysDictionaryDetail>().Create(d);
        if (i == 0) first = d.ID;
        last = d.ID;
    }

    service::system::CasbinService casbin(global::Facilities());
    if (auto ok = casbin.UpdateCasbin(
            888, {{"/sysDictionaryDetail/findSysDictionaryDetail", "GET"}, {"/api/createApi", "POST"}});
        !ok) {
        std::fprintf(stderr, "cannot store the rules: %s\n", ok.error().message.c_str());
        return 1;
    }
    const utils::JWT jwt(global::Config()->jwt, global::TokenRenewalGroup());
    utils::BaseClaims who{"5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f", 1, "admin", "Admin", 888};
    auto token = jwt.CreateToken(jwt.CreateClaims(who));
    if (!token) return 1;
    std::fprintf(stderr, "seeded %d dictionary details\n", details);
    std::printf("token %s\n", token->c_str());
    std::printf("ids %llu %llu\n", static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
    db->Close();
    return 0;
}
