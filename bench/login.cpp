// Console login throughput: POST /base/login through an in-process engine with the real handler, the process's
// captcha store and a MariaDB primary database (MYSQL_* of scripts/services). Each iteration puts a captcha answer
// into the store and logs in; the bcrypt comparison (cost 10) dominates. Run with 1 and 2 threads to see the
// per-core rate; the unknown-user case shows that a missing name costs the same.
//   bench_login [--benchmark_min_time=5]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "router/handle.h"
#include "service/enter.h"
#include "global/global.h"
#include "model/system/sys_authority.h"
#include "model/system/sys_base_menu.h"
#include "model/system/sys_jwt_blacklist.h"
#include "model/system/sys_user.h"
#include "platform/captcha/store.h"
#include "platform/http/engine.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "utils/bcrypt.h"

namespace {

// An unset variable becomes an empty string, because building a std::string from a null pointer is
// undefined; callers therefore treat unset and empty alike.
std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// One-time fixture shared by all login benchmarks: a throwaway database with one role and one
// user, set as the process's primary database, and an engine with the login route. A missing
// setting is left in error, which Run turns into a skipped benchmark.
struct Setup {
    std::unique_ptr<http::Engine> engine;
    // Stays connected to the server's own "mysql" database, so it can create the throwaway
    // database before that exists and drop it at the end.
    std::shared_ptr<sql::Database> admin;
    std::string db_name;
    std::string error;

    Setup() {
        const std::string host = Env("MYSQL_HOST"), port = Env("MYSQL_PORT"), user = Env("MYSQL_USER"),
                          password = Env("MYSQL_PASSWORD");
        // The password is left out of this check, so an account with an empty one still works.
        if (host.empty() || port.empty() || user.empty()) {
            error = "MYSQL_HOST/PORT/USER not set (run under scripts/services)";
            return;
        }
        auto dsn = [&](const std::string& db) {
            return user + ":" + password + "@tcp(" + host + ":" + port + ")/" + db + "?charset=utf8mb4";
        };
        // The process id keeps concurrent runs apart: process 4242 uses loginbench_4242.
        db_name = "loginbench_" + std::to_string(getpid());
        admin = sql::Database::Open(sql::Dialect::MySQL, dsn("mysql"));
        admin->Exec("CREATE DATABASE " + admin->Ident(db_name));
        sql::Options o;
        o.table_options = "ENGINE=InnoDB";
        auto db = sql::Database::Open(sql::Dialect::MySQL, dsn(db_name), o);
        using namespace model::system;
        sql::AutoMigrate<SysUser, SysBaseMenu, SysAuthority, JwtBlacklist>(*db);
        SysAuthority role;
        role.AuthorityId = 888;
        role.AuthorityName = "admin";
        db->Model<SysAuthority>().Create(role);
        SysUser u;
        u.Username = "admin";
        u.UUID = "5f0c7d4e-8a8a-4b8f-9a55-0a1b2c3d4e5f";
        // Must be the hash of the password that BM_LoginSuccess and BM_LoginUnknownUser send;
        // otherwise the success case stops with an unexpected answer.
        u.Password = *utils::BcryptHash("bench-password");
        u.Authorities = {role};
        db->Model<SysUser>().Create(u);
        global::SetPrimaryDB(db);
        global::UpdateConfig([](config::Server& s) {
            s.jwt.signing_key = "bench-signing-key";
            s.jwt.expires_time = "7d";
            s.jwt.buffer_time = "1d";
        });
        engine = std::make_unique<http::Engine>();
        engine->POST("/base/login", router::Handle(initialize::ProcessAssembly().apis.system.login_api,
                                                  &v1::system::LoginApi::Login));
    }
    // Runs at process exit, as the fixture is a static. The global handle is cleared before the
    // database is dropped, and admin is null when the constructor returned early.
    ~Setup() {
        global::SetPrimaryDB(nullptr);
        if (admin) admin->Exec("DROP DATABASE IF EXISTS " + admin->Ident(db_name));
    }
};

// The static is built on first use, and the language makes a second thread wait until it is
// complete. Run calls this before its loop, so the set-up is not timed.
Setup& Shared() {
    static Setup s;
    return s;
}

// Shared by all threads and benchmarks, so no captcha id is used twice in a process.
std::atomic<std::uint64_t> g_captcha{0};

void Run(benchmark::State& state, const char* user, const char* password, bool expect_ok) {
    Setup& s = Shared();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Logins of all threads over the wall-clock time of the run, counted by the first thread (the loop starts and
    // ends at a barrier of all threads).
    static std::atomic<std::uint64_t> done{0};
    static std::chrono::steady_clock::time_point start;
    // The reset happens before the loop's starting barrier, so no other thread can have counted a
    // login yet. It is needed because the three benchmarks share these statics.
    if (state.thread_index() == 0) {
        done = 0;
        start = std::chrono::steady_clock::now();
    }
    for (auto _ : state) {
        const std::string id = "bench-" + std::to_string(g_captcha++);
        global::CaptchaStore().Set(id, "123456");
        http::LocalRequest r;
        r.method = "POST";
        r.target = "/base/login";
        r.headers.Add("Content-Type", "application/json");
        // User and password are spliced in without JSON escaping, so callers must pass text free
        // of quotes and backslashes.
        r.body = std::string(R"({"username":")") + user + R"(","password":")" + password +
                 R"(","captcha":"123456","captchaId":")" + id + "\"}";
        http::LocalResponse res = s.engine->Perform(r);
        // Success is read from the raw text, which relies on the answer having no space after the
        // colon.
        const bool ok = res.body.find("\"code\":0") != std::string::npos;
        // An answer of the wrong kind ends the run, so a quick refusal, such as one over the
        // captcha, cannot pass as a login time.
        if (ok != expect_ok) {
            state.SkipWithError(("unexpected answer: " + res.body).c_str());
            return;
        }
        ++done;
    }
    // Past the closing barrier the count is final: 40 logins in 2 seconds give 20. One thread sets
    // the counter because the library adds up the counters of all threads.
    if (state.thread_index() == 0) {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        state.counters["logins/s"] = static_cast<double>(done.load()) / wall.count();
    }
}

void BM_LoginSuccess(benchmark::State& state) { Run(state, "admin", "bench-password", true); }
void BM_LoginWrongPassword(benchmark::State& state) { Run(state, "admin", "wrong-password", false); }
void BM_LoginUnknownUser(benchmark::State& state) { Run(state, "nobody", "bench-password", false); }

// UseRealTime bases the iteration count and reported time on the wall clock rather than on CPU
// time.
BENCHMARK(BM_LoginSuccess)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginWrongPassword)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginUnknownUser)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
