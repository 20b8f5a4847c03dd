#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace config {

struct System {
    std::string env;                 // env
    std::int64_t addr = 0;           // addr: TCP port
    std::string db_type;             // db-type: "mysql" or "pgsql"
    std::string oss_type;            // oss-type
    bool use_multipoint = false;     // use-multipoint
    bool use_redis = false;          // use-redis
    std::int64_t iplimit_count = 0;  // iplimit-count (carried, unused)
    std::int64_t iplimit_time = 0;   // iplimit-time (carried, unused)
    std::string reset_password;      // reset-password: what /user/resetPassword sets; empty refuses the reset
    std::string default_avatar;      // default-avatar: header image URL of a user registered without one

    // What the first-run initialisation writes into a new primary database.
    std::string init_admin_password;                    // init-admin-password: empty draws a random one, printed once
    std::string init_admin_nickname = "Administrator";  // init-admin-nickname
    std::string init_admin_avatar = "https://example.com/avatars/admin.png";  // init-admin-avatar
    std::string init_admin_email = "admin@example.com";                       // init-admin-email
    std::string init_demo_password;  // init-demo-password: empty draws a random one, never shown
    std::string init_demo_avatar = "https://example.com/avatars/demo-user.png";  // init-demo-avatar
    std::string init_demo_email = "demo_user@example.com";                       // init-demo-email
    std::string site_url = "https://example.com/";                               // site-url: external menu link
    std::string plugin_market_url = "https://example.com/plugins";     // plugin-market-url: external menu link
    std::string init_file_url = "https://example.com/files/10.png";    // init-file-url: example file "10.png"
    std::string init_logo_url = "https://example.com/files/logo.png";  // init-logo-url: example file "logo.png"

    // The media library's collection job.
    std::string collect_page_url;                             // collect-page-url: the design page it reads
    std::string chromedriver_path = "/usr/bin/chromedriver";  // chromedriver-path: the WebDriver executable
    std::int64_t chromedriver_port = 9515;                    // chromedriver-port: its port on 127.0.0.1

    // Resumable uploads: the largest chunk accepted and the most chunks one file may be sent in.
    std::int64_t max_chunk_size = 64ll << 20;  // max-chunk-size: bytes
    std::int64_t max_chunk_count = 10000;      // max-chunk-count

    // Roles that administer every role and grant without limit; any other role administers only the roles below
    // it in the role tree, and grants only what it holds itself.
    std::vector<std::int64_t> root_authorities = {888};  // root-authorities

    // The built browser console: the folder of its files and the URL path it is served under, on the API's own
    // origin. An empty path turns it off. Read at start.
    std::string console_dir = "../web/dist";  // console-dir: relative to the working directory
    std::string console_path = "/admin/";     // console-path

    bool operator==(const System&) const = default;
};

}  // namespace config
