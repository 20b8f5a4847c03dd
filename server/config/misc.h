#pragma once
#include <string>
#include <vector>

namespace config {

struct AliyunMail {
    std::string region;        // region
    std::string secret_id;     // secret-id
    std::string secret_key;    // secret-key
    std::string send_address;  // send-address
};

struct Excel {
    std::string dir;  // dir
};

struct Detail {
    std::string table_name;     // tableName
    std::string compare_field;  // compareField
    std::string interval;       // interval: standard duration, no days
};

struct Timer {
    bool start = false;         // start
    std::string spec;           // spec
    bool with_seconds = false;  // with_seconds
    std::vector<Detail> detail; // detail
};

struct CORSWhitelist {
    std::string allow_origin;        // allow-origin
    std::string allow_methods;       // allow-methods
    std::string allow_headers;       // allow-headers
    std::string expose_headers;      // expose-headers
    bool allow_credentials = false;  // allow-credentials
};

struct CORS {
    std::string mode;                      // mode
    std::vector<CORSWhitelist> whitelist;  // whitelist
};

struct Language {
    std::string language;  // language
    std::string dir;       // dir (ends with a path separator)
};

struct MgrServer {
    std::string mgr_ip;    // mgr-ip
    std::string mgr_port;  // mgr-port
};

struct Saas {
    std::string saas;  // saas
};

struct ServerList {
    std::string ip;    // ip
    std::string port;  // port
};

}  // namespace config
