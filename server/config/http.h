#pragma once
// Limits of the public HTTP server and of the calls this server makes to other services.
#include <cstdint>
#include <string>
#include <vector>

namespace config {

// The HTTP server's defences against slow, large or numerous requests (read once at start).
struct Http {
    std::int64_t max_header_bytes = 64 << 10;  // max-header-bytes: a larger request header block is answered 431
    std::string header_timeout = "10s";        // header-timeout: time for a request header to arrive; then closed
    std::int64_t max_header_fields = 100;      // max-header-fields: more fields are answered 431
    std::int64_t max_memory_body = 1 << 20;    // max-memory-body: bytes of a body other than multipart (413 above)
    std::int64_t max_upload_body = 1ll << 30;  // max-upload-body: bytes of a multipart/form-data body (413 above)
    std::string body_timeout = "30s";          // body-timeout: time for a body to arrive, plus the allowance below
    std::int64_t body_min_rate = 64 << 10;     // body-min-rate: bytes per second that earn one more second
    std::int64_t max_connections = 0;          // max-connections: 0 = three quarters of the descriptor limit
    std::int64_t max_form_fields = 1000;       // max-form-fields: a larger form is refused whole
    std::int64_t worker_queue = 1024;          // worker-queue: requests waiting for a worker; beyond it 503

    bool operator==(const Http&) const = default;
};

// Time limits of the calls to other services: the marketplace and queue, the mail provider, the cluster's
// PostgreSQL server (read at each call).
struct Outbound {
    std::string connect_timeout = "5s";  // connect-timeout
    std::string timeout = "15s";         // timeout: a whole call, connecting included
    // connect-to: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries that send calls for HOST:PORT to another address
    // (a private gateway in front of a store); the request keeps its host name for TLS and the Host header.
    std::vector<std::string> connect_to;
    std::string ca_file;  // ca-file: PEM certificates trusted for outgoing TLS instead of the system's; empty: system

    bool operator==(const Outbound&) const = default;
};

}  // namespace config
