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
    std::string mgr_ip;          // mgr-ip
    std::string mgr_port;        // mgr-port
    std::string admin_user;      // admin-user: provisioning administrator of the cluster's PostgreSQL server
    std::string admin_password;  // admin-password
    std::string role_password;   // role-password: shared password of the connection-limit roles
    std::string console_url;     // console-url: the cluster's web console login address, sent in the sign-up mail

    bool operator==(const MgrServer&) const = default;
};

struct Saas {
    std::string saas;                 // saas
    std::string service_key;          // service-key: shared key of the guarded tenant endpoints; empty refuses them all
    std::string product_code;         // product-code: marketplace product code of the usage reports
    std::string sqs_queue_url;        // sqs-queue-url: address of the subscription notification queue
    std::string metadata_username;    // metadata-username: account the configuration rewrite writes for the databases
    std::string metadata_password;    // metadata-password
    std::string default_signing_key;  // default-signing-key: token signing key the configuration rewrite writes

    bool operator==(const Saas&) const = default;
};

struct ServerList {
    std::string ip;    // ip
    std::string port;  // port

    bool operator==(const ServerList&) const = default;
};

}  // namespace config
