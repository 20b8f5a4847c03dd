#pragma once
#include <string>
#include <vector>

namespace config {

struct AliyunMail {
    std::string region;        // region
    std::string secret_id;     // secret-id
    std::string secret_key;    // secret-key
    std::string send_address;  // send-address

    bool operator==(const AliyunMail&) const = default;
};

struct Excel {
    std::string dir;  // dir

    bool operator==(const Excel&) const = default;
};

struct Detail {
    std::string table_name;     // tableName
    std::string compare_field;  // compareField
    std::string interval;       // interval: standard duration, no days

    bool operator==(const Detail&) const = default;
};

struct Timer {
    bool start = false;         // start
    std::string spec;           // spec
    bool with_seconds = false;  // with_seconds
    std::vector<Detail> detail; // detail

    bool operator==(const Timer&) const = default;
};

struct CORSWhitelist {
    std::string allow_origin;        // allow-origin
    std::string allow_methods;       // allow-methods
    std::string allow_headers;       // allow-headers
    std::string expose_headers;      // expose-headers
    bool allow_credentials = false;  // allow-credentials

    bool operator==(const CORSWhitelist&) const = default;
};

struct CORS {
    std::string mode;                      // mode
    std::vector<CORSWhitelist> whitelist;  // whitelist

    bool operator==(const CORS&) const = default;
};

struct Language {
    std::string language;  // language
    std::string dir;       // dir (ends with a path separator)

    bool operator==(const Language&) const = default;
};

struct MgrServer {
    std::string mgr_ip;    // mgr-ip
    std::string mgr_port;  // mgr-port

    bool operator==(const MgrServer&) const = default;
};

struct Saas {
    std::string saas;  // saas

    bool operator==(const Saas&) const = default;
};

struct ServerList {
    std::string ip;    // ip
    std::string port;  // port

    bool operator==(const ServerList&) const = default;
};

}  // namespace config
