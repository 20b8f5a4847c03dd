/*
 * Finds AWS credentials by trying the environment, then the shared INI files, then the instance
 * metadata service, and caches the result. A source that has nothing returns nullopt and lets the
 * next one try, while a source that is set up wrongly throws CredentialsError and ends the search.
 * DefaultCredentialsChain::Get guards the cache with a mutex and decides when to resolve again.
 * The region lookup shares the file and profile helpers but not the cache.
 */
#include "platform/aws/credentials.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/aws/error.h"
#include "platform/aws/sigv4.h"
#include "platform/net/http_client.h"
#include "platform/text/text.h"

namespace aws {
namespace {

using Clock = std::chrono::system_clock;
using Section = std::map<std::string, std::string>;
using IniFile = std::map<std::string, Section>;

// An unset variable and an empty one look the same to callers, so setting a variable to nothing
// selects the fallback.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Strips spaces, tabs and carriage returns, the last so that files with Windows line ends parse. A
// blank string becomes empty.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Only the current user's home is expanded: "~/x" becomes HOME plus "/x", while "~bob/x" is
// returned unchanged.
std::string ExpandHome(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) return Env("HOME") + path.substr(1);
    return path;
}

std::string CredentialsFilePath() {
    std::string p = Env("AWS_SHARED_CREDENTIALS_FILE");
    return p.empty() ? Env("HOME") + "/.aws/credentials" : ExpandHome(p);
}

std::string ConfigFilePath() {
    std::string p = Env("AWS_CONFIG_FILE");
    return p.empty() ? Env("HOME") + "/.aws/config" : ExpandHome(p);
}

// The INI dialect of the AWS files: "[section]", "key = value", comment lines starting with '#' or ';', indented
// lines belonging to a nested block (such as "s3 =") which this client does not use.
IniFile ReadIni(const std::string& path, bool config_file) {
    IniFile out;
    std::ifstream in(path);
    // A file that cannot be opened counts as empty, so having no AWS files is not an error.
    if (!in) return out;
    std::string line, section;
    bool in_section = false;
    while (std::getline(in, line)) {
        // This must test the raw line, because Trim would remove the indentation that marks a
        // nested block.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) continue;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t.front() == '[') {
            size_t close = t.find(']');
            if (close == std::string::npos) {
                // After a header without ']' the following keys are dropped, so they do not land
                // in the previous section.
                in_section = false;
                continue;
            }
            // "[profile dev]" gives "profile dev" here, and the config file rule below cuts the
            // first 8 characters to leave "dev".
            section = Trim(std::string_view(t).substr(1, close - 1));
            // The config file names profiles "[profile name]" except the default one.
            if (config_file && section.starts_with("profile ")) section = Trim(section.substr(8));
            in_section = !section.empty();
            // Creates the section even if no keys follow, so that an empty profile still counts as
            // existing when it is looked up. A repeated section adds to the earlier one.
            if (in_section) out[section];
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "aws_session_token =
        // abc==" keeps "abc==".
        size_t eq = t.find('=');
        if (!in_section || eq == std::string::npos) continue;
        // Keys are lower-cased to match the lower-case names used in lookups; values keep their
        // case. A later duplicate key replaces the earlier one.
        out[section][text::AsciiLower(Trim(std::string_view(t).substr(0, eq)))] =
            Trim(std::string_view(t).substr(eq + 1));
    }
    return out;
}

// The flag reports whether a variable named the profile. AWS_PROFILE=default therefore counts as
// explicit, although the name equals the fallback. The pointer must not be null.
std::string ProfileName(bool* explicit_choice) {
    for (const char* var : {"AWS_PROFILE", "AWS_DEFAULT_PROFILE"}) {
        std::string p = Env(var);
        if (!p.empty()) {
            *explicit_choice = true;
            return p;
        }
    }
    *explicit_choice = false;
    return "default";
}

std::optional<Clock::time_point> ParseIsoTime(const std::string& text) {
    std::tm tm{};
    int year, month, day, hour, minute, second;
    char zone = 0;
    // Six converted fields are enough; the character after the seconds is optional and is not
    // used.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &zone) <
        6) {
        return std::nullopt;
    }
    // struct tm counts years from 1900 and months from 0, so 2030-01 is stored as 130 and 0.
    // timegm then reads the fields as UTC, whatever the local time zone.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return Clock::from_time_t(timegm(&tm));
}

std::string TrimSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

// Each key has its own fallback name. With only one of the two keys set this returns nullopt and
// the chain moves on, whereas a half-filled profile in the files throws.
std::optional<Credentials> CredentialsFromEnvironment() {
    Credentials c;
    c.access_key_id = Env("AWS_ACCESS_KEY_ID");
    if (c.access_key_id.empty()) c.access_key_id = Env("AWS_ACCESS_KEY");
    c.secret_access_key = Env("AWS_SECRET_ACCESS_KEY");
    if (c.secret_access_key.empty()) c.secret_access_key = Env("AWS_SECRET_KEY");
    if (c.access_key_id.empty() || c.secret_access_key.empty()) return std::nullopt;
    c.session_token = Env("AWS_SESSION_TOKEN");
    c.source = "environment";
    return c;
}

std::optional<Credentials> CredentialsFromSharedFiles() {
    bool explicit_profile = false;
    const std::string profile = ProfileName(&explicit_profile);
    const std::string credentials_path = CredentialsFilePath();
    const std::string config_path = ConfigFilePath();
    IniFile credentials_file = ReadIni(credentials_path, false);
    IniFile config_file = ReadIni(config_path, true);

    auto cred_it = credentials_file.find(profile);
    auto conf_it = config_file.find(profile);
    if (cred_it == credentials_file.end() && conf_it == config_file.end()) {
        // A missing default profile just means this source has nothing. A profile asked for by
        // name must exist, otherwise the chain could silently pick up other credentials.
        if (explicit_profile) {
            throw CredentialsError("AWS profile \"" + profile + "\" is in neither " + credentials_path + " nor " +
                                   config_path);
        }
        return std::nullopt;
    }
    // Keys of the credentials file win over those of the config file.
    Section merged;
    // The config section is copied first and then overwritten key by key, so a key found only in
    // the config file survives the merge.
    if (conf_it != config_file.end()) merged = conf_it->second;
    if (cred_it != credentials_file.end()) {
        for (const auto& [k, v] : cred_it->second) merged[k] = v;
    }
    auto get = [&](const char* key) {
        auto it = merged.find(key);
        return it == merged.end() ? std::string() : it->second;
    };

    Credentials c;
    c.access_key_id = get("aws_access_key_id");
    c.secret_access_key = get("aws_secret_access_key");
    c.session_token = get("aws_session_token");
    // A complete key pair is accepted before the check for other sources, so a profile holding
    // both keys and role_arn uses the keys.
    if (!c.access_key_id.empty() && !c.secret_access_key.empty()) {
        c.source = "profile " + profile;
        return c;
    }
    if (!c.access_key_id.empty() || !c.secret_access_key.empty()) {
        throw CredentialsError("AWS profile \"" + profile + "\" has only one of aws_access_key_id and " +
                               "aws_secret_access_key");
    }
    // Reached only when both keys are absent. The map is sorted, so with several such settings the
    // error names the first in key order, for example credential_process before role_arn.
    for (const auto& [key, value] : merged) {
        if (key == "role_arn" || key.starts_with("sso_") || key == "credential_process" ||
            key == "web_identity_token_file") {
            throw CredentialsError("AWS profile \"" + profile + "\" gets its credentials through " + key +
                                   ", which this client does not support");
        }
    }
    // A profile that holds, say, only a region ends here, and the chain goes on to the next
    // source.
    return std::nullopt;
}

Credentials CredentialsFromInstanceMetadata(const ImdsOptions& options) {
    std::string base = options.endpoint;
    if (base.empty()) base = Env("AWS_EC2_METADATA_SERVICE_ENDPOINT");
    if (base.empty()) base = "http://169.254.169.254";
    // The paths below begin with '/', so a trailing slash on the base would double it.
    base = TrimSlash(base);

    // Throws only when no usable answer arrives. HTTP error codes are returned, because each step
    // gives them its own meaning and message.
    auto call = [&](const std::string& method, const std::string& path, net::Headers headers) {
        net::HttpResult answer = net::Send({method, base + path, std::move(headers), ""},
                                           {detail::kMaxAnswerBytes, options.connect_timeout, options.timeout});
        if (!answer) {
            throw CredentialsError("instance metadata service unreachable: " +
                                   detail::TransportFailure(answer.error()));
        }
        return std::move(answer).value();
    };

    // Asks for a token lifetime of 21600 seconds, which is six hours. The token serves just the
    // two requests below and is not kept.
    net::HttpResponse token = call("PUT", "/latest/api/token", {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}});
    if (token.status != 200 || token.body.empty()) {
        throw CredentialsError("instance metadata service refused a session token (HTTP " +
                               std::to_string(token.status) + ")");
    }
    const Header token_header{"X-aws-ec2-metadata-token", Trim(token.body)};

    net::HttpResponse roles = call("GET", "/latest/meta-data/iam/security-credentials/", {token_header});
    if (roles.status == 404) throw CredentialsError("the instance has no IAM role");
    if (roles.status != 200) {
        throw CredentialsError("instance metadata service did not list the instance role (HTTP " +
                               std::to_string(roles.status) + ")");
    }
    std::string role;
    // Takes the first non-blank line as the role name and ignores the rest.
    std::istringstream lines(roles.body);
    for (std::string line; std::getline(lines, line);) {
        role = Trim(line);
        if (!role.empty()) break;
    }
    if (role.empty()) throw CredentialsError("the instance has no IAM role");

    net::HttpResponse answer =
        call("GET", "/latest/meta-data/iam/security-credentials/" + UriEncode(role, false), {token_header});
    if (answer.status != 200) {
        throw CredentialsError("instance metadata service did not give the credentials of role " + role + " (HTTP " +
                               std::to_string(answer.status) + ")");
    }
    // With exceptions turned off a parse error yields a discarded value, which is not an object,
    // so one check covers both malformed text and other JSON types.
    auto doc = nlohmann::json::parse(answer.body, nullptr, false);
    if (!doc.is_object()) throw CredentialsError("instance metadata credentials are not JSON");
    // A missing field and one that is not a string both read as empty, so the checks below handle
    // them alike.
    auto str = [&](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // An answer without a Code is let through; the keys are still checked below.
    if (std::string code = str("Code"); !code.empty() && code != "Success") {
        throw CredentialsError("instance metadata credentials of role " + role + " are not available: " + code);
    }
    Credentials c;
    c.access_key_id = str("AccessKeyId");
    c.secret_access_key = str("SecretAccessKey");
    c.session_token = str("Token");
    if (c.access_key_id.empty() || c.secret_access_key.empty()) {
        throw CredentialsError("instance metadata credentials of role " + role + " lack their keys");
    }
    // An unreadable time must fail here: left unset, it would make Get keep these credentials for
    // good.
    if (std::string exp = str("Expiration"); !exp.empty()) {
        c.expiration = ParseIsoTime(exp);
        if (!c.expiration) throw CredentialsError("instance metadata credentials have an unreadable expiration");
    }
    c.source = "instance metadata (role " + role + ")";
    return c;
}

// Reads only the config file for the profile, not the credentials file. A named profile that does
// not exist gives an empty region here instead of an exception.
std::string RegionFromEnvironment() {
    for (const char* var : {"AWS_REGION", "AWS_DEFAULT_REGION"}) {
        std::string r = Env(var);
        if (!r.empty()) return r;
    }
    bool explicit_profile = false;
    IniFile config = ReadIni(ConfigFilePath(), true);
    auto it = config.find(ProfileName(&explicit_profile));
    if (it == config.end()) return {};
    auto region = it->second.find("region");
    return region == it->second.end() ? std::string() : region->second;
}

// Errors from the shared files are not caught, so a broken profile stops the search before
// instance metadata is asked.
Credentials DefaultCredentialsChain::Resolve() const {
    if (auto c = CredentialsFromEnvironment()) return *c;
    if (auto c = CredentialsFromSharedFiles()) return *c;
    if (text::AsciiLower(Env("AWS_EC2_METADATA_DISABLED")) == "true") {
        throw CredentialsError(
            "no AWS credentials: none in the environment or the shared files, and instance metadata is disabled");
    }
    try {
        return CredentialsFromInstanceMetadata(options_.imds);
    } catch (const CredentialsError& e) {
        throw CredentialsError(std::string("no AWS credentials: none in the environment or the shared files; ") +
                               e.what());
    }
}

Credentials DefaultCredentialsChain::Get() {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    // With the default margin of 300 seconds, credentials that expire at 12:00 are reused until
    // 11:55. Those without an expiration are never resolved again, so later changes to the
    // environment or files go unnoticed.
    if (cached_ && (!cached_->expiration || now < *cached_->expiration - options_.refresh_before_expiry)) {
        return *cached_;
    }
    try {
        // If Resolve throws, the assignment does not happen and the old value remains for the
        // handler.
        cached_ = Resolve();
    } catch (const CredentialsError&) {
        // A refresh that fails at 11:57 still serves credentials valid until 12:00, and the next
        // call tries again. With nothing valid left the error reaches the caller.
        if (cached_ && cached_->expiration && now < *cached_->expiration) return *cached_;
        throw;
    }
    return *cached_;
}

std::shared_ptr<CredentialsProvider> DefaultCredentialsProvider() {
    // Built on the first call; C++ makes this initialisation thread-safe.
    static const std::shared_ptr<CredentialsProvider> chain = std::make_shared<DefaultCredentialsChain>();
    return chain;
}

}  // namespace aws
