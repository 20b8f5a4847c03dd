// A minimal server over the HTTP engine for load tests (bench/http/load.sh): a JSON route and a static tree,
// with the same built-in logger and recovery steps the real server runs.
//   bench_http_bench_server <address> <static-dir> [io-threads] [workers]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/http/engine.h"
#include "platform/http/server.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <address> <static-dir> [io-threads] [workers]\n", argv[0]);
        return 2;
    }
    auto engine = http::Engine::Default();
    static const std::string kBody = R"({"code":0,"data":{"id":1,"name":"bench"},"msg":"ok"})";
    engine->GET("/json", [](http::Context& c) { c.Data(200, "application/json; charset=utf-8", kBody); });
    engine->Static("/static", argv[2], false);

    http::ServerOptions options;
    options.address = argv[1];
    if (argc > 3) options.io_threads = std::atoi(argv[3]);
    if (argc > 4) options.worker_threads = std::atoi(argv[4]);
    http::Server server(*engine, options);
    std::string err = server.Listen();
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::fprintf(stderr, "listening on %u\n", server.Port());
    std::string reason = server.Serve();
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 0;
}
