/*
 * Converts between YAML trees and the configuration structs, using one Describe function per
 * record that pairs each key with its field. Decoding, the search for unknown keys and encoding
 * are visitors handed to Describe, so a field added there takes part in all three. DecodeServer
 * fills a Server that may already hold defaults and collects errors instead of stopping at the
 * first; UnknownKeys walks the same tree separately. EncodeServer builds a tree, MergeYaml can lay
 * it over another one, and EmitYaml turns the result into text, quoting texts that would read back
 * as another type.
 */
#include "config/yaml.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <limits>
#include <regex>
#include <type_traits>
#include "platform/text/text.h"

namespace config {
namespace {

// --- the one description of every record: its keys in file order --------------------------------------------

template <class R, class T>
concept Is = std::same_as<std::remove_const_t<R>, T>;

// R is deduced as const when encoding and as non-const when decoding; Is ignores that const, so
// one function serves both. The visitor is called once per key, and the order of the calls is the
// order of the keys in encoded output and of the errors in decoding.
template <class R, class V>
    requires Is<R, config::JWT>
void Describe(R& r, V& v) {
    v("signing-key", r.signing_key);
    v("expires-time", r.expires_time);
    v("buffer-time", r.buffer_time);
    v("issuer", r.issuer);
}

template <class R, class V>
    requires Is<R, config::Zap>
void Describe(R& r, V& v) {
    v("level", r.level);
    v("prefix", r.prefix);
    v("format", r.format);
    v("director", r.director);
    v("encode-level", r.encode_level);
    v("stacktrace-key", r.stacktrace_key);
    v("max-age", r.max_age);
    v("show-line", r.show_line);
    v("log-in-console", r.log_in_console);
}

template <class R, class V>
    requires Is<R, config::Redis>
void Describe(R& r, V& v) {
    v("db", r.db);
    v("addr", r.addr);
    v("password", r.password);
}

template <class R, class V>
    requires Is<R, config::Email>
void Describe(R& r, V& v) {
    v("to", r.to);
    v("port", r.port);
    v("from", r.from);
    v("host", r.host);
    v("is-ssl", r.is_ssl);
    v("secret", r.secret);
    v("nickname", r.nickname);
    v("ca-file", r.ca_file);
}

template <class R, class V>
    requires Is<R, config::System>
void Describe(R& r, V& v) {
    v("env", r.env);
    v("addr", r.addr);
    v("db-type", r.db_type);
    v("oss-type", r.oss_type);
    v("use-multipoint", r.use_multipoint);
    v("use-redis", r.use_redis);
    v("iplimit-count", r.iplimit_count);
    v("iplimit-time", r.iplimit_time);
    v("reset-password", r.reset_password);
    v("default-avatar", r.default_avatar);
    v("init-admin-password", r.init_admin_password);
    v("init-admin-nickname", r.init_admin_nickname);
    v("init-admin-avatar", r.init_admin_avatar);
    v("init-admin-email", r.init_admin_email);
    v("init-demo-password", r.init_demo_password);
    v("init-demo-avatar", r.init_demo_avatar);
    v("init-demo-email", r.init_demo_email);
    v("site-url", r.site_url);
    v("plugin-market-url", r.plugin_market_url);
    v("init-file-url", r.init_file_url);
    v("init-logo-url", r.init_logo_url);
    v("collect-page-url", r.collect_page_url);
    v("chromedriver-path", r.chromedriver_path);
    v("chromedriver-port", r.chromedriver_port);
    v("max-chunk-size", r.max_chunk_size);
    v("max-chunk-count", r.max_chunk_count);
    // A list of plain numbers, which the visitors treat as a single value and not as a list of
    // records.
    v("root-authorities", r.root_authorities);
    v("console-dir", r.console_dir);
    v("console-path", r.console_path);
}

template <class R, class V>
    requires Is<R, config::Captcha>
void Describe(R& r, V& v) {
    v("key-long", r.key_long);
    v("img-width", r.img_width);
    v("img-height", r.img_height);
}

template <class R, class V>
    requires Is<R, config::LoginThrottle>
void Describe(R& r, V& v) {
    v("max-failures", r.max_failures);
    v("window", r.window);
    v("base-delay", r.base_delay);
    v("max-delay", r.max_delay);
    v("max-entries", r.max_entries);
}

template <class R, class V>
    requires Is<R, config::Autocode>
void Describe(R& r, V& v) {
    v("transfer-restart", r.transfer_restart);
    v("root", r.root);
    v("server", r.server);
    v("server-api", r.server_api);
    v("server-plug", r.server_plug);
    v("server-initialize", r.server_initialize);
    v("server-model", r.server_model);
    v("server-request", r.server_request);
    v("server-router", r.server_router);
    v("server-service", r.server_service);
    v("web", r.web);
    v("web-api", r.web_api);
    v("web-form", r.web_form);
    v("web-table", r.web_table);
}

// The GeneralDB keys, which stand directly inside mysql, pgsql, oracle and each db-list entry.
template <class R, class V>
void DescribeGeneralDB(R& r, V& v) {
    // These calls add their keys to the mapping being visited and open no level of their own, so
    // an error names "mysql.port", with no part for the shared fields.
    v("path", r.path);
    v("port", r.port);
    v("config", r.config);
    v("db-name", r.db_name);
    v("username", r.username);
    v("password", r.password);
    v("prefix", r.prefix);
    v("singular", r.singular);
    v("engine", r.engine);
    v("max-idle-conns", r.max_idle_conns);
    v("max-open-conns", r.max_open_conns);
    v("log-mode", r.log_mode);
    v("log-zap", r.log_zap);
}

// The three share one description because they add no keys of their own; a key that only one of
// them has needs a separate Describe, as the db-list entry has.
template <class R, class V>
    requires Is<R, config::Mysql> || Is<R, config::Pgsql> || Is<R, config::Oracle>
void Describe(R& r, V& v) {
    DescribeGeneralDB(r, v);
}

template <class R, class V>
    requires Is<R, config::SpecializedDB>
void Describe(R& r, V& v) {
    // The entry's own keys come before the shared ones, which puts them first in each written
    // db-list item.
    v("disable", r.disable);
    v("type", r.type);
    v("alias-name", r.alias_name);
    DescribeGeneralDB(r, v);
}

template <class R, class V>
    requires Is<R, config::Local>
void Describe(R& r, V& v) {
    v("path", r.path);
    v("store-path", r.store_path);
    v("list-files", r.list_files);
}

template <class R, class V>
    requires Is<R, config::Qiniu>
void Describe(R& r, V& v) {
    v("zone", r.zone);
    v("bucket", r.bucket);
    v("img-path", r.img_path);
    v("use-https", r.use_https);
    v("access-key", r.access_key);
    v("secret-key", r.secret_key);
    v("use-cdn-domains", r.use_cdn_domains);
}

template <class R, class V>
    requires Is<R, config::AliyunOSS>
void Describe(R& r, V& v) {
    v("endpoint", r.endpoint);
    v("access-key-id", r.access_key_id);
    v("access-key-secret", r.access_key_secret);
    v("bucket-name", r.bucket_name);
    v("bucket-url", r.bucket_url);
    v("base-path", r.base_path);
}

template <class R, class V>
    requires Is<R, config::HuaWeiObs>
void Describe(R& r, V& v) {
    v("path", r.path);
    v("bucket", r.bucket);
    v("endpoint", r.endpoint);
    v("access-key", r.access_key);
    v("secret-key", r.secret_key);
}

template <class R, class V>
    requires Is<R, config::TencentCOS>
void Describe(R& r, V& v) {
    v("bucket", r.bucket);
    v("region", r.region);
    v("secret-id", r.secret_id);
    v("secret-key", r.secret_key);
    v("base-url", r.base_url);
    v("path-prefix", r.path_prefix);
}

template <class R, class V>
    requires Is<R, config::AwsS3>
void Describe(R& r, V& v) {
    v("bucket", r.bucket);
    v("region", r.region);
    v("endpoint", r.endpoint);
    v("s3-force-path-style", r.s3_force_path_style);
    v("disable-ssl", r.disable_ssl);
    v("secret-id", r.secret_id);
    v("secret-key", r.secret_key);
    v("base-url", r.base_url);
    v("path-prefix", r.path_prefix);
}

template <class R, class V>
    requires Is<R, config::AliyunMail>
void Describe(R& r, V& v) {
    v("region", r.region);
    v("secret-id", r.secret_id);
    v("secret-key", r.secret_key);
    v("send-address", r.send_address);
}

template <class R, class V>
    requires Is<R, config::Excel>
void Describe(R& r, V& v) {
    v("dir", r.dir);
}

template <class R, class V>
    requires Is<R, config::Detail>
void Describe(R& r, V& v) {
    // Lookup forgives letter case only, so "tablename" finds this key but "table-name" does not.
    v("tableName", r.table_name);
    v("compareField", r.compare_field);
    v("interval", r.interval);
}

template <class R, class V>
    requires Is<R, config::Timer>
void Describe(R& r, V& v) {
    v("start", r.start);
    v("spec", r.spec);
    // Spelled with an underscore, unlike most other keys here; "with-seconds" would not match and
    // would be listed as unknown.
    v("with_seconds", r.with_seconds);
    v("detail", r.detail);
}

template <class R, class V>
    requires Is<R, config::CORSWhitelist>
void Describe(R& r, V& v) {
    v("allow-origin", r.allow_origin);
    v("allow-methods", r.allow_methods);
    v("allow-headers", r.allow_headers);
    v("expose-headers", r.expose_headers);
    v("allow-credentials", r.allow_credentials);
}

template <class R, class V>
    requires Is<R, config::CORS>
void Describe(R& r, V& v) {
    v("mode", r.mode);
    v("whitelist", r.whitelist);
}

template <class R, class V>
    requires Is<R, config::Language>
void Describe(R& r, V& v) {
    v("language", r.language);
    v("dir", r.dir);
}

template <class R, class V>
    requires Is<R, config::MgrServer>
void Describe(R& r, V& v) {
    v("mgr-ip", r.mgr_ip);
    v("mgr-port", r.mgr_port);
    v("admin-user", r.admin_user);
    v("admin-password", r.admin_password);
    v("role-password", r.role_password);
    v("console-url", r.console_url);
}

template <class R, class V>
    requires Is<R, config::Saas>
void Describe(R& r, V& v) {
    v("saas", r.saas);
    v("service-key", r.service_key);
    v("product-code", r.product_code);
    v("sqs-queue-url", r.sqs_queue_url);
    v("metadata-username", r.metadata_username);
    v("metadata-password", r.metadata_password);
    v("default-signing-key", r.default_signing_key);
}

template <class R, class V>
    requires Is<R, config::ServerList>
void Describe(R& r, V& v) {
    v("ip", r.ip);
    v("port", r.port);
}

template <class R, class V>
    requires Is<R, config::Http>
void Describe(R& r, V& v) {
    v("max-header-bytes", r.max_header_bytes);
    v("header-timeout", r.header_timeout);
    v("max-header-fields", r.max_header_fields);
    v("max-memory-body", r.max_memory_body);
    v("max-upload-body", r.max_upload_body);
    v("body-timeout", r.body_timeout);
    v("body-min-rate", r.body_min_rate);
    v("max-connections", r.max_connections);
    v("max-form-fields", r.max_form_fields);
    v("worker-queue", r.worker_queue);
}

template <class R, class V>
    requires Is<R, config::Outbound>
void Describe(R& r, V& v) {
    v("connect-timeout", r.connect_timeout);
    v("timeout", r.timeout);
    v("connect-to", r.connect_to);
    v("ca-file", r.ca_file);
}

// The root of the recursion: most fields are records with their own Describe, and db-list and
// server-list are lists of such records. A field whose type has no Describe, and is not one of the
// plain value types, fails to compile.
template <class R, class V>
    requires Is<R, config::Server>
void Describe(R& r, V& v) {
    v("jwt", r.jwt);
    v("zap", r.zap);
    v("redis", r.redis);
    v("email", r.email);
    v("system", r.system);
    v("captcha", r.captcha);
    v("login-throttle", r.login_throttle);
    v("autocode", r.autocode);
    v("mysql", r.mysql);
    v("pgsql", r.pgsql);
    v("oracle", r.oracle);
    v("db-list", r.db_list);
    v("local", r.local);
    v("qiniu", r.qiniu);
    v("aliyun-oss", r.aliyun_oss);
    v("hua-wei-obs", r.hua_wei_obs);
    v("tencent-cos", r.tencent_cos);
    v("aws-s3", r.aws_s3);
    v("aliyun-email", r.aliyun_email);
    v("excel", r.excel);
    v("timer", r.timer);
    v("cors", r.cors);
    v("language", r.language);
    v("mgr-server", r.mgr_server);
    v("saas", r.saas);
    v("server-list", r.server_list);
    v("http", r.http);
    v("outbound", r.outbound);
}

// --- scalar helpers ------------------------------------------------------------------------------------------

std::string_view TrimSpace(std::string_view s) {
    // The result is a view into the argument, so it must not outlive that text. For " 42 " the
    // first kept index is 1 and the last is 2, giving length 2 - 1 + 1 = 2.
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    auto b = s.find_first_not_of(kSpace);
    // Text that is blank throughout gives an empty view, which the number and boolean decoders
    // take as zero and false.
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}


// Gives the closing words of the "expected ..., got ..." errors. A scalar is shown with its own
// text, while null and undefined nodes both become "nothing".
std::string KindName(const YAML::Node& n) {
    switch (n.Type()) {
        case YAML::NodeType::Sequence: return "a list";
        case YAML::NodeType::Map: return "a mapping";
        case YAML::NodeType::Scalar: return "\"" + n.Scalar() + "\"";
        default: return "nothing";
    }
}

std::string Join(std::string_view path, std::string_view key) {
    // No dot is put before a top-level key: "" and "jwt" give "jwt", then "jwt" and "issuer" give
    // "jwt.issuer".
    if (path.empty()) return std::string(key);
    return std::string(path) + "." + std::string(key);
}

// The child of a mapping under `key`: exact spelling first, then any letter case. Undefined when absent.
YAML::Node Child(const YAML::Node& map, std::string_view key) {
    if (!map.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    YAML::Node folded(YAML::NodeType::Undefined);
    bool have_folded = false;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it->first.IsScalar()) continue;
        const std::string& k = it->first.Scalar();
        // An exact match ends the search even when another spelling came earlier, so with both
        // "Port" and "port" present, "port" wins for the key "port".
        if (k == key) return it->second;
        if (!have_folded && text::EqualFold(k, key)) {
            // reset makes the handle point at the found node. Assigning with = in yaml-cpp would
            // write through to the node the handle already refers to. Only the first match by
            // letter case is kept.
            folded.reset(it->second);
            have_folded = true;
        }
    }
    return folded;
}

// NotWhole and Range are kept apart from NotNumber because the boolean decoder accepts both as
// non-zero numbers, while the integer decoder reports each with its own message.
enum class Num { Ok, NotNumber, NotWhole, Range };

// Integers in decimal (leading zeros stay decimal) or with a 0x, 0o or 0b prefix, and floats with no fraction.
Num ParseWhole(std::string_view text, std::int64_t& out) {
    // The parameter out is written only when the result is Ok. The sign is taken off first, so it
    // may also stand before a prefix: "-0x10" gives -16.
    std::string_view s = text;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A prefix counts only with something after it. "0x" alone stays in base 10, fails the digit
    // test and ends as NotNumber, while "010" has no prefix letter and reads as ten.
    if (s.size() > 2 && s[0] == '0') {
        char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
        if (p == 'x') base = 16;
        if (p == 'o') base = 8;
        if (p == 'b') base = 2;
        if (base != 10) s.remove_prefix(2);
    }
    // Reached by an empty text and by a lone sign.
    if (s.empty()) return Num::NotNumber;
    // The digits are checked before any arithmetic, so that a text such as "1e3" can still go on
    // to the float branch below.
    bool all_digits = true;
    for (char c : s) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0 || d >= base) {
            all_digits = false;
            break;
        }
    }
    if (all_digits) {
        // The limit is tested after each digit, so the magnitude is at most 2^63 before the next
        // multiplication and even base 16 stays far inside 128 bits, however long the text is.
        unsigned __int128 mag = 0;
        for (char c : s) {
            int d = (c <= '9') ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            // 2^63 itself passes here because it is the magnitude of the smallest int64; the next
            // check refuses it for a number without a minus sign.
            if (mag > (static_cast<unsigned __int128>(1) << 63)) return Num::Range;
        }
        if (!neg && mag > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return Num::Range;
        // The negation is done in 128 bits, since -2^63 fits into int64 but +2^63 does not.
        out = neg ? static_cast<std::int64_t>(-static_cast<__int128>(mag)) : static_cast<std::int64_t>(mag);
        return Num::Ok;
    }
    // With a prefix there is no second chance: "0b12" has a digit outside its base and is not
    // tried as a float.
    if (base != 10) return Num::NotNumber;

    // A float: digits with a point and/or an exponent, nothing else (no "inf", "nan", hex floats).
    std::string t(text);
    // This filter runs before strtod, which by itself would accept words such as "inf" and
    // hexadecimal floats.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return Num::NotNumber;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(t.c_str(), &end);
    // The whole text must be used up. "1-2" passes the character filter, but strtod stops after
    // the "1", so it is not a number.
    if (end != t.c_str() + t.size() || t.empty()) return Num::NotNumber;
    // ERANGE is also how strtod may report a value too close to zero, so "1e-400" can end as Range
    // as well as "1e400".
    if (errno == ERANGE || !std::isfinite(d)) return Num::Range;
    // "1e3" and "2.0" pass and give 1000 and 2, while "1.5" stops here.
    if (d != std::trunc(d)) return Num::NotWhole;
    // The upper bound is exclusive because 2^63 is an exact double but one more than the largest
    // int64. Converting a double outside these bounds to an integer is undefined behaviour, so the
    // test must come before the cast.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return Num::Range;
    out = static_cast<std::int64_t>(d);
    return Num::Ok;
}

// YAML's boolean words plus Go-style t/f; letter case does not matter.
int ParseBoolWord(std::string_view text) {
    // Returns 1 for true, 0 for false and -1 for any other text. The writer uses the same list to
    // decide what to quote, so a word added here is also quoted when it is written as text.
    std::string l = text::AsciiLower(text);
    if (l == "true" || l == "t" || l == "yes" || l == "y" || l == "on") return 1;
    if (l == "false" || l == "f" || l == "no" || l == "n" || l == "off") return 0;
    return -1;
}

// --- decoding ------------------------------------------------------------------------------------------------

class Decoder;

// Declared ahead because the two call each other: the decoder hands nested records to
// DecodeRecord, which creates a decoder for the next level.
template <class R>
void DecodeRecord(const YAML::Node& node, std::string_view path, R& out, std::vector<std::string>& errors);

// The visitor that reads one mapping. It holds references to the node, the path and the error
// list, so it must not outlive the call that created it.
class Decoder {
public:
    Decoder(const YAML::Node& map, std::string_view path, std::vector<std::string>& errors)
        : map_(map), path_(path), errors_(errors) {}

    template <class T>
    void operator()(std::string_view key, T& field) {
        YAML::Node child = Child(map_, key);
        // An explicit null is treated like a missing key, so "port:" with nothing after it leaves
        // the default in place. Clearing a text takes a quoted empty string.
        if (!child.IsDefined() || child.IsNull()) return;  // absent: the field keeps its value
        std::string path = Join(path_, key);
        // The plain value types must be tested first: std::string and the two plain vectors also
        // have begin and value_type, and would otherwise be taken for lists of records.
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, bool> || std::is_same_v<T, std::vector<std::string>> ||
                      std::is_same_v<T, std::vector<std::int64_t>>) {
            // The returned flag is not needed here, as a failure has already added its message;
            // the visit goes on, so one run reports problems in several fields.
            yaml_decode::Decode(child, path, field, errors_);
        } else if constexpr (requires { field.begin(); typename T::value_type; }) {
            DecodeList(child, path, field);
        } else {
            // The existing field is passed on and not a fresh record, so keys missing from a
            // nested mapping keep their values too.
            DecodeRecord(child, path, field, errors_);
        }
    }

private:
    // A list holds exactly the entries of the file: each entry starts from zero values.
    template <class E>
    void DecodeList(const YAML::Node& node, const std::string& path, std::vector<E>& field) {
        if (!node.IsSequence()) {
            errors_.push_back("'" + path + "' expected a list, got " + KindName(node));
            return;
        }
        // The entries are gathered aside and replace the field only at the end. A value that is no
        // list leaves the old entries alone, while an empty list clears them.
        std::vector<E> list;
        list.reserve(node.size());
        std::size_t i = 0;
        for (auto it = node.begin(); it != node.end(); ++it, ++i) {
            E entry{};
            std::string entry_path = path + "[" + std::to_string(i) + "]";
            // A null entry becomes a record with its type's defaults and keeps its place in the
            // list.
            if (it->IsNull()) {
                list.push_back(std::move(entry));
                continue;
            }
            // An entry of the wrong kind is reported and dropped, which makes the list shorter.
            // The index still counts it, so later paths match positions in the file.
            if (!it->IsMap()) {
                errors_.push_back("'" + entry_path + "' expected a mapping, got " + KindName(*it));
                continue;
            }
            // An entry with a bad field is still added, with that field at its default; the error
            // list is the only sign of it.
            DecodeRecord(*it, entry_path, entry, errors_);
            list.push_back(std::move(entry));
        }
        field = std::move(list);
    }

    const YAML::Node& map_;
    std::string_view path_;
    std::vector<std::string>& errors_;
};

template <class R>
void DecodeRecord(const YAML::Node& node, std::string_view path, R& out, std::vector<std::string>& errors) {
    // The field is left untouched when the node is no mapping. Nested paths grow from here, for
    // example "db-list[1].port".
    if (!node.IsMap()) {
        errors.push_back("'" + std::string(path) + "' expected a mapping, got " + KindName(node));
        return;
    }
    Decoder d(node, path, errors);
    Describe(out, d);
}

// --- keys no record describes --------------------------------------------------------------------------------

template <class R>
void FindUnknownKeys(const YAML::Node& node, const std::string& path, std::vector<std::string>& out);

// Walks one mapping alongside its record's description: notes the described keys and descends into records and
// lists of records; what the mapping holds beyond them is unknown.
class UnknownKeyFinder {
public:
    UnknownKeyFinder(const YAML::Node& map, const std::string& path, std::vector<std::string>& out)
        : map_(map), path_(path), out_(out) {}

    template <class T>
    void operator()(std::string_view key, T&) {
        // Noted before the early return below, so that a described key with a null value is not
        // reported as unknown.
        known_.emplace_back(key);
        YAML::Node child = Child(map_, key);
        if (!child.IsDefined() || child.IsNull()) return;
        const std::string path = Join(path_, key);
        // Plain values have no keys beneath them, so there is nothing to descend into. This type
        // list has to match the one in the decoder, or a plain vector would be walked as a list of
        // records.
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, bool> || std::is_same_v<T, std::vector<std::string>> ||
                      std::is_same_v<T, std::vector<std::int64_t>>) {
            return;
        } else if constexpr (requires { typename T::value_type; }) {
            // A wrong kind is passed over silently; decoding is what reports it.
            if (!child.IsSequence()) return;
            std::size_t i = 0;
            for (auto it = child.begin(); it != child.end(); ++it, ++i)
                FindUnknownKeys<typename T::value_type>(*it, path + "[" + std::to_string(i) + "]", out_);
        } else {
            FindUnknownKeys<T>(child, path, out_);
        }
    }

    // Keys are matched as decoding matches them: any letter case.
    void ReportRest() const {
        // Must run after Describe has visited the record, because the list of known keys is empty
        // until then and every key would be reported.
        for (auto it = map_.begin(); it != map_.end(); ++it) {
            // A key that is itself a list or mapping cannot match a described key, so it is
            // reported as "?".
            const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string("?");
            bool described = false;
            for (const std::string& k : known_) described = described || text::EqualFold(k, key);
            if (!described) out_.push_back(Join(path_, key));
        }
    }

private:
    const YAML::Node& map_;
    const std::string& path_;
    std::vector<std::string>& out_;
    std::vector<std::string> known_;
};

template <class R>
void FindUnknownKeys(const YAML::Node& node, const std::string& path, std::vector<std::string>& out) {
    if (!node.IsMap()) return;  // decoding reports the wrong kind
    // Describe needs an object to bind its fields to; only the field types matter here, and the
    // values are never read.
    R scratch{};
    UnknownKeyFinder finder(node, path, out);
    Describe(scratch, finder);
    finder.ReportRest();
}

// --- encoding ------------------------------------------------------------------------------------------------

YAML::Node EncodeText(const std::string& s) {
    // The tag "!" marks the scalar as text, as yaml-cpp itself does for quoted scalars it loads.
    // EmitNode relies on it to tell the text "8080", which gets quotes, from the number 8080,
    // which does not.
    YAML::Node n(s);
    n.SetTag("!");
    return n;
}

template <class R>
YAML::Node EncodeRecord(const R& r);

// The visitor that writes one mapping. yaml-cpp keeps keys in the order of insertion, so the
// output follows the order of the Describe calls.
class Encoder {
public:
    explicit Encoder(YAML::Node& map) : map_(map) {}

    template <class T>
    void operator()(const char* key, const T& field) {
        map_[key] = Encode(field);
    }

private:
    // Overloads choose the form by exact type. An int field would match the record template better
    // than the int64 overload and then fail to compile for want of a Describe, so whole numbers
    // must be std::int64_t.
    static YAML::Node Encode(const std::string& s) { return EncodeText(s); }
    static YAML::Node Encode(std::int64_t v) { return YAML::Node(v); }
    static YAML::Node Encode(bool v) { return YAML::Node(v); }
    template <class E>
    static YAML::Node Encode(const std::vector<E>& list) {
        YAML::Node seq(YAML::NodeType::Sequence);
        // Each element goes through the same overloads, so this covers lists of numbers as well as
        // lists of records.
        for (const E& e : list) seq.push_back(Encode(e));
        return seq;
    }
    template <class R>
    static YAML::Node Encode(const R& r) {
        return EncodeRecord(r);
    }

    YAML::Node& map_;
};

template <class R>
YAML::Node EncodeRecord(const R& r) {
    // Created as a mapping at once, so a record is one even before its first key is set.
    YAML::Node map(YAML::NodeType::Map);
    Encoder e(map);
    Describe(r, e);
    return map;
}

// --- writing -------------------------------------------------------------------------------------------------

constexpr const char* kStrTag = "tag:yaml.org,2002:str";

// Texts a YAML reader (YAML 1.1 or 1.2) would take for null, a boolean or a number when written plain.
bool ReadsAsOtherType(const std::string& s) {
    // An empty plain scalar reads as null, and decoding null would keep the default instead of
    // setting an empty text.
    if (s.empty()) return true;
    std::string l = text::AsciiLower(s);
    if (l == "~" || l == "null" || ParseBoolWord(l) >= 0) return true;
    // Compiled once, at the first call. The patterns are lower case because the text is lowered
    // first. They may match too much, since the only cost is a pair of quotes, but a number form
    // they miss would change type for another reader.
    static const std::regex kNumber(
        "[-+]?("
        "[0-9][0-9_]*"                                   // decimal (and 1.1 octal with a leading 0)
        "|0x[0-9a-f_]+|0o[0-7_]+|0b[01_]+"               // prefixed integers
        "|([0-9][0-9_]*)?\\.[0-9_]*(e[-+]?[0-9]+)?"      // floats with a point
        "|[0-9][0-9_]*e[-+]?[0-9]+"                      // floats with an exponent only
        "|[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"      // 1.1 base-60 numbers such as 1:30
        "|\\.inf|\\.nan)",
        std::regex::optimize);
    return std::regex_match(l, kNumber);
}

// Writes a tree recursively in its stored order. An aliased node is written out in full at each
// place it is used, as no anchors are emitted.
void EmitNode(YAML::Emitter& out, const YAML::Node& n) {
    switch (n.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            out << YAML::Null;
            return;
        case YAML::NodeType::Scalar: {
            const std::string& tag = n.Tag();
            // "!" comes from quoted scalars and from EncodeText, and the long form from an
            // explicit string tag. Loaded plain scalars carry "?" and encoded numbers and booleans
            // no tag, so neither gets forced quotes or a written tag.
            bool text = tag == "!" || tag == kStrTag;
            if (!text && !tag.empty() && tag != "?") out << YAML::VerbatimTag(tag);
            // Quotes are forced only where the type would change; for other texts the emitter
            // itself decides whether the characters need them.
            if (text && ReadsAsOtherType(n.Scalar())) out << YAML::DoubleQuoted;
            out << n.Scalar();
            return;
        }
        case YAML::NodeType::Sequence:
            // Written as [] so that it reads back as a list. A null in its place would leave the
            // default entries standing instead of clearing them.
            if (n.size() == 0) {
                out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
                return;
            }
            out << YAML::BeginSeq;
            for (auto it = n.begin(); it != n.end(); ++it) EmitNode(out, *it);
            out << YAML::EndSeq;
            return;
        case YAML::NodeType::Map:
            // Written as {} for the same reason: the value stays a mapping and does not turn into
            // null.
            if (n.size() == 0) {
                out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
                return;
            }
            out << YAML::BeginMap;
            for (auto it = n.begin(); it != n.end(); ++it) {
                out << YAML::Key;
                // Keys take the same path as values, so a quoted key that looks like a number or
                // boolean stays quoted.
                EmitNode(out, it->first);
                out << YAML::Value;
                EmitNode(out, it->second);
            }
            out << YAML::EndMap;
            return;
    }
}

}  // namespace

namespace yaml_decode {

// A number or boolean in the file is accepted as text exactly as spelled, so a password written as
// 0123 keeps its leading zero. On failure the output is unchanged.
bool Decode(const YAML::Node& node, std::string_view path, std::string& out, std::vector<std::string>& errors) {
    if (!node.IsScalar()) {
        errors.push_back("'" + std::string(path) + "' expected a text, got " + KindName(node));
        return false;
    }
    out = node.Scalar();
    return true;
}

bool Decode(const YAML::Node& node, std::string_view path, std::int64_t& out, std::vector<std::string>& errors) {
    if (!node.IsScalar()) {
        errors.push_back("'" + std::string(path) + "' expected a number, got " + KindName(node));
        return false;
    }
    std::string_view text = TrimSpace(node.Scalar());
    // Mostly a quoted empty or blank text, as Decoder passes over null before it gets here. Unlike
    // null, it sets the field to 0.
    if (text.empty()) {
        out = 0;
        return true;
    }
    std::int64_t v = 0;
    // Whether the scalar was quoted makes no difference: "8080" in quotes is read as the number.
    // Only NotNumber leaves the switch, to try the boolean words.
    switch (ParseWhole(text, v)) {
        case Num::Ok:
            out = v;
            return true;
        case Num::Range:
            errors.push_back("cannot parse '" + std::string(path) + "' as int: \"" + node.Scalar() +
                             "\" is out of range");
            return false;
        case Num::NotWhole:
            errors.push_back("cannot parse '" + std::string(path) + "' as int: \"" + node.Scalar() +
                             "\" is not a whole number");
            return false;
        case Num::NotNumber:
            break;
    }
    // Only a real boolean counts as a number; words such as "y" or "on" are too easily a typo here.
    if (std::string l = text::AsciiLower(text); l == "true" || l == "false") {
        out = l == "true" ? 1 : 0;
        return true;
    }
    errors.push_back("cannot parse '" + std::string(path) + "' as int: \"" + node.Scalar() + "\" is not a number");
    return false;
}

bool Decode(const YAML::Node& node, std::string_view path, bool& out, std::vector<std::string>& errors) {
    if (!node.IsScalar()) {
        errors.push_back("'" + std::string(path) + "' expected a boolean, got " + KindName(node));
        return false;
    }
    std::string_view text = TrimSpace(node.Scalar());
    if (text.empty()) {
        out = false;
        return true;
    }
    // Words are tried before numbers; "1" and "0" are not in the word list and are handled below.
    if (int b = ParseBoolWord(text); b >= 0) {
        out = b == 1;
        return true;
    }
    std::int64_t v = 0;
    Num n = ParseWhole(text, v);
    // Any number other than zero is true, so "2" gives true and "0.0" gives false. One out of
    // range is not zero either, and v is not set in that case, hence the test on n.
    if (n == Num::Ok || n == Num::Range) {
        out = n == Num::Range || v != 0;
        return true;
    }
    if (n == Num::NotWhole) {  // a fraction such as 0.5 is still a number, and not zero
        out = true;
        return true;
    }
    errors.push_back("cannot parse '" + std::string(path) + "' as bool: \"" + node.Scalar() +
                     "\" is not a boolean");
    return false;
}

bool Decode(const YAML::Node& node, std::string_view path, std::vector<std::string>& out,
            std::vector<std::string>& errors) {
    // A single scalar is split at commas without trimming: "a, b" gives "a" and " b", and "a,"
    // gives "a" and an empty text. An empty scalar gives an empty list, not a list with one empty
    // text.
    if (node.IsScalar()) {
        std::vector<std::string> parts;
        const std::string& s = node.Scalar();
        if (!s.empty()) {
            std::size_t start = 0;
            for (;;) {
                auto comma = s.find(',', start);
                // At the last part comma is npos, so the length is larger than what remains and
                // substr cuts it at the end of the text.
                parts.push_back(s.substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        out = std::move(parts);
        return true;
    }
    if (!node.IsSequence()) {
        errors.push_back("'" + std::string(path) + "' expected a list of texts, got " + KindName(node));
        return false;
    }
    std::vector<std::string> list;
    std::size_t i = 0;
    bool ok = true;
    for (auto it = node.begin(); it != node.end(); ++it, ++i) {
        // A null item becomes an empty text, where the text decoder would have reported an error.
        if (it->IsNull()) {
            list.emplace_back();
            continue;
        }
        std::string item;
        if (Decode(*it, std::string(path) + "[" + std::to_string(i) + "]", item, errors)) list.push_back(item);
        else ok = false;
    }
    // Assigned even when an item failed: the good items are kept, the bad ones left out, and false
    // is returned. Callers cannot take false to mean that the output is unchanged.
    out = std::move(list);
    return ok;
}

bool Decode(const YAML::Node& node, std::string_view path, std::vector<std::int64_t>& out,
            std::vector<std::string>& errors) {
    // A lone number or comma-separated text is not accepted here, unlike in the list of texts.
    if (!node.IsSequence()) {
        errors.push_back("'" + std::string(path) + "' expected a list of numbers, got " + KindName(node));
        return false;
    }
    std::vector<std::int64_t> list;
    std::size_t i = 0;
    bool ok = true;
    for (auto it = node.begin(); it != node.end(); ++it, ++i) {
        std::int64_t item = 0;
        // A null item is an error too, as the number decoder accepts only scalars. [888, x, 5]
        // gives 888 and 5, plus an error for index 1.
        if (Decode(*it, std::string(path) + "[" + std::to_string(i) + "]", item, errors)) list.push_back(item);
        else ok = false;
    }
    out = std::move(list);
    return ok;
}

}  // namespace yaml_decode

// Values already in out serve as the defaults. Fields are written as they are decoded, so when the
// returned list is not empty, out may be partly updated. Keys without a description cause no error
// here.
std::vector<std::string> DecodeServer(const YAML::Node& root, config::Server& out) {
    std::vector<std::string> errors;
    // An empty document is not an error and leaves the configuration as it was.
    if (!root.IsDefined() || root.IsNull()) return errors;
    if (!root.IsMap()) {
        errors.push_back("the configuration expected a mapping at the top level, got " + KindName(root));
        return errors;
    }
    // The empty path makes top-level errors start with the section name itself.
    Decoder d(root, "", errors);
    Describe(out, d);
    return errors;
}

// Returns full paths, so a misspelled "isuer" inside jwt gives "jwt.isuer". A root that is no
// mapping gives an empty list.
std::vector<std::string> UnknownKeys(const YAML::Node& root) {
    std::vector<std::string> out;
    FindUnknownKeys<config::Server>(root, "", out);
    return out;
}

// Writes each described field, including those still at their defaults.
YAML::Node EncodeServer(const config::Server& in) { return EncodeRecord(in); }

// Lays from over into: mappings are merged key by key, and anything else, lists and nulls
// included, replaces the old value whole. With {JWT: {issuer: a, buffer-time: 1d}} and {jwt:
// {issuer: b}} the result is {JWT: {issuer: b, buffer-time: 1d}}.
void MergeYaml(YAML::Node& into, const YAML::Node& from) {
    if (!into.IsMap() || !from.IsMap()) {
        // yaml-cpp nodes are shared handles, so without the deep copy a later change to one tree
        // would show up in the other.
        into = YAML::Clone(from);
        return;
    }
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (!it->first.IsScalar()) continue;
        const std::string& key = it->first.Scalar();
        // Find the key as the file spells it, so a differently cased key is updated rather than duplicated.
        std::string existing;
        bool found = false;
        for (auto jt = into.begin(); jt != into.end(); ++jt) {
            if (!jt->first.IsScalar()) continue;
            // The same preference as in Child: an exact spelling beats an earlier match by letter
            // case, so the merge updates the key that decoding will read.
            if (jt->first.Scalar() == key) {
                existing = key;
                found = true;
                break;
            }
            if (!found && text::EqualFold(jt->first.Scalar(), key)) {
                existing = jt->first.Scalar();
                found = true;
            }
        }
        if (!found) {
            // Keys new to the tree are added after the existing ones, spelled as in from.
            into[key] = YAML::Clone(it->second);
            continue;
        }
        // This handle shares its node with the tree, so what the recursive call changes in child
        // is changed in into as well.
        YAML::Node child = into[existing];
        if (child.IsMap() && it->second.IsMap()) {
            MergeYaml(child, it->second);
        } else {
            into[existing] = YAML::Clone(it->second);
        }
    }
}

std::string EmitYaml(const YAML::Node& root) {
    YAML::Emitter out;
    out.SetIndent(2);
    // Nothing to write gives an empty text and not the word for null that EmitNode would produce.
    if (!root.IsDefined() || root.IsNull()) return "";
    EmitNode(out, root);
    std::string text = out.c_str();
    // The emitter does not end its text with a line break, so one is added where it is missing.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

}  // namespace config
