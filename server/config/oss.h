#pragma once
#include <string>

namespace config {

struct Local {
    std::string path;        // path: URL path of stored files
    std::string store_path;  // store-path: directory on disk
    bool list_files = false;  // list-files: a folder under path answers a listing of its files (off: 404)

    bool operator==(const Local&) const = default;
};

struct Qiniu {
    std::string zone;             // zone
    std::string bucket;           // bucket
    std::string img_path;         // img-path
    bool use_https = false;       // use-https
    std::string access_key;       // access-key
    std::string secret_key;       // secret-key
    bool use_cdn_domains = false; // use-cdn-domains

    bool operator==(const Qiniu&) const = default;
};

struct AliyunOSS {
    std::string endpoint;           // endpoint
    std::string access_key_id;      // access-key-id
    std::string access_key_secret;  // access-key-secret
    std::string bucket_name;        // bucket-name
    std::string bucket_url;         // bucket-url
    std::string base_path;          // base-path

    bool operator==(const AliyunOSS&) const = default;
};

struct HuaWeiObs {
    std::string path;        // path
    std::string bucket;      // bucket
    std::string endpoint;    // endpoint
    std::string access_key;  // access-key
    std::string secret_key;  // secret-key

    bool operator==(const HuaWeiObs&) const = default;
};

struct TencentCOS {
    std::string bucket;       // bucket
    std::string region;       // region
    std::string secret_id;    // secret-id
    std::string secret_key;   // secret-key
    std::string base_url;     // base-url
    std::string path_prefix;  // path-prefix

    bool operator==(const TencentCOS&) const = default;
};

struct AwsS3 {
    std::string bucket;                // bucket
    std::string region;                // region
    std::string endpoint;              // endpoint
    bool s3_force_path_style = false;  // s3-force-path-style
    bool disable_ssl = false;          // disable-ssl
    std::string secret_id;             // secret-id
    std::string secret_key;            // secret-key
    std::string base_url;              // base-url
    std::string path_prefix;           // path-prefix

    bool operator==(const AwsS3&) const = default;
};

}  // namespace config
