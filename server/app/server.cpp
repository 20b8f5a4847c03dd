#include "app/server.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "global/global.h"
#include "initialize/redis.h"
#include "app/router.h"
#include "platform/http/engine.h"
#include "platform/http/server.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"

namespace app {

namespace {
constexpr const char* kTemplatePattern = "./templates/*/*";
}

std::unique_ptr<http::Server> initServer(const std::string& address, const http::Engine& engine) {
    http::ServerOptions options;
    options.address = address;
    options.max_header_bytes = 1 << 20;
    options.read_header_timeout = std::chrono::seconds(20);
    options.write_timeout = std::chrono::seconds(20);
    options.drain_timeout = std::chrono::seconds(60);
    return std::make_unique<http::Server>(engine, options);
}

int RunWindowsServer() {
    auto cfg = global::Config();
    if (cfg->system.use_multipoint || cfg->system.use_redis) initialize::Redis();

    std::unique_ptr<http::Engine> engine = app::Routers();

    if (std::string err = engine->LoadHTMLGlob(kTemplatePattern); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    engine->Static("/form-generator", "./resource/page", false);

    std::string address = ":" + std::to_string(cfg->system.addr);
    auto server = initServer(address, *engine);

    std::this_thread::sleep_for(std::chrono::microseconds(10));
    global::Log().Info("server run success on ", {{"address", address}});
    logging::Stdout("address->" + address);

    std::string why = server->ListenAndServe();
    global::Log().Error(why);
    return 0;
}

}  // namespace app
