#include "app/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/console_tree.h"
#include "global/global.h"
#include "initialize/redis.h"
#include "initialize/router.h"
#include "platform/http/engine.h"
#include "platform/http/server.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"
#include "initialize/assembly.h"
#include "service/enter.h"
#include "utils/outbound.h"

namespace app {

namespace {
constexpr const char* kTemplatePattern = "./templates/*/*";
}

std::unique_ptr<http::Server> initServer(const std::string& address, const http::Engine& engine) {
    http::ServerOptions options;
    options.address = address;
    options.write_timeout = std::chrono::seconds(20);
    options.drain_timeout = std::chrono::seconds(60);
    // The defences of the http section; a value that is not positive keeps the server's default.
    const config::Http& h = global::Config()->http;
    auto positive = [](std::int64_t v, auto fallback) {
        return v > 0 ? static_cast<decltype(fallback)>(v) : fallback;
    };
    options.max_header_bytes = positive(h.max_header_bytes, std::size_t{64 << 10});
    options.read_header_timeout = utils::DurationSetting(h.header_timeout, std::chrono::milliseconds(10'000));
    options.max_header_fields = positive(h.max_header_fields, options.max_header_fields);
    options.max_memory_body_bytes = positive(h.max_memory_body, options.max_memory_body_bytes);
    options.max_body_bytes = positive(h.max_upload_body, options.max_body_bytes);
    // An upload larger than what other bodies may hold in memory goes to disk as it arrives.
    options.body_memory_bytes = std::min<std::size_t>(options.body_memory_bytes, options.max_memory_body_bytes);
    options.body_timeout = utils::DurationSetting(h.body_timeout, options.body_timeout);
    options.body_min_rate = h.body_min_rate >= 0 ? static_cast<std::uint64_t>(h.body_min_rate) : options.body_min_rate;
    options.max_connections = positive(h.max_connections, std::size_t{0});
    options.max_form_fields = positive(h.max_form_fields, options.max_form_fields);
    options.worker_queue = positive(h.worker_queue, options.worker_queue);
    return std::make_unique<http::Server>(engine, options);
}

int RunWindowsServer() {
    auto cfg = global::Config();
    if (cfg->system.use_multipoint || cfg->system.use_redis) initialize::Redis();
    // Tokens revoked before a restart stay refused.
    if (global::PrimaryDB()) initialize::ProcessAssembly().services.system.jwt_service.LoadAll();

    std::unique_ptr<http::Engine> engine = initialize::Routers();

    if (std::string err = engine->LoadHTMLGlob(kTemplatePattern); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    engine->Static("/form-generator", "./resource/page", false);
    ServeConsole(*engine, cfg->system);

    std::string address = ":" + std::to_string(cfg->system.addr);
    auto server = initServer(address, *engine);

    // Bound before success is announced: a port in use ends start-up with a failure status, never as a server
    // that said it runs.
    if (std::string why = server->Listen(); !why.empty()) {
        global::Log().Error(why);
        std::fprintf(stderr, "%s\n", why.c_str());
        std::fflush(stderr);
        return 1;
    }

    std::this_thread::sleep_for(std::chrono::microseconds(10));
    global::Log().Info("server run success on ", {{"address", address}});
    logging::Stdout("address->" + address);

    std::string why = server->Serve();
    global::Log().Error(why);
    return 0;
}

}  // namespace app
