#include "service/customer/signup_service.h"


#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "config/server.h"
#include "platform/log/logger.h"
#include "model/customer/role_assign.h"
#include "model/customer/user_token.h"
#include "model/customer/varnok_email.h"
#include "model/customer/varnok_user.h"
#include "platform/aws/metering.h"
#include "platform/log/stdout_writer.h"
#include "platform/text/text.h"
#include "service/customer/email_service.h"
#include "service/customer/pg_admin.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/signup_mail.h"
#include "service/customer/user_service.h"
#include "service/customer/user_token_service.h"
#include "service/user/role_privilege_service.h"
#include "utils/bcrypt.h"
#include "utils/outbound.h"
#include "utils/random.h"

namespace service::customer {
namespace {

using model::system::request::CanonicalDecimal;
using model::system::request::PgRegistRq;

constexpr std::string_view kEmailTaken = "邮箱已经存在，去登录";
constexpr std::string_view kCodeWrong = "邮箱验证码不正确";
constexpr std::string_view kCodeExpired = "验证码已过期，请重新获取";
constexpr std::string_view kCodeSpent = "验证码错误次数过多，请重新获取";
constexpr std::string_view kEmailMalformed = "邮箱格式不正确";
constexpr std::string_view kCodeTooSoon = "验证码发送过于频繁，请稍后再试";
constexpr std::string_view kTagMismatch = "用户标识与主账号不一致";
constexpr std::string_view kMainUserNotANumber = "main_user 必须是 0 或 1";
constexpr std::string_view kPidNotANumber = "pid 必须是不带符号和前导零的十进制数";

// A code is good for this long after it was made, and for this many checks; an address gets one code per interval.
constexpr std::chrono::minutes kCodeLifetime{15};
constexpr std::int64_t kCodeChecks = 5;
constexpr std::chrono::seconds kCodeInterval{60};
// The advisory lock key that serialises registrations on the cluster (every server process uses the same one).
constexpr std::int64_t kRegistrationLockKey = 0x74656e616e747265;  // "tenantre"
constexpr std::string_view kRetry = " 请检测后重新提交";
// The marketplace's endpoint partition: registration tokens of this listing resolve there.
constexpr const char* kMarketplaceRegion = "cn-northwest-1";
// PostgreSQL cuts longer names short (NAMEDATALEN - 1): a role made under a cut name would not match its
// connection string.
constexpr std::size_t kMaxNameBytes = 63;

using utils::ErrorKind;

// A rule of the sign-up says no: the answer shows only these words.
utils::Error Refuse(std::string_view msg) { return utils::Refusal(ErrorKind::kRefused, std::string(msg)); }
// A step of the provisioning failed: its fixed words and the failure's own text.
utils::Error Failed(std::string_view text, std::string message, ErrorKind kind = ErrorKind::kFailed) {
    return utils::Refusal(kind, std::string(text), std::move(message));
}
utils::Error EmailTaken() {
    return utils::Refusal(ErrorKind::kConflict, std::string(kEmailTaken), std::string(kEmailTaken));
}

// Percent-encodes every byte but the unreserved ones, so any user name, password or database name reads back
// unchanged from the connection string.
std::string UriComponent(std::string_view text) { return text::PercentEncode(text); }

// The tenant record keeps a bcrypt hash ("$2a$", cost 10) of the account password, never the password itself.
std::string BcryptHash(const std::string& password) {
    auto hash = utils::BcryptHash(password);
    if (!hash) throw std::runtime_error("bcrypt: " + hash.error().message);
    return std::move(*hash);
}

// Equal texts, in time that depends on their lengths only.
bool SameSecret(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

// Holds the registration lock on the provisioning session; the lock goes with the session at the latest.
utils::Result<void> LockRegistrations(PgAdmin& conn) {
    auto locked =
        conn.Query(PgStatement("SELECT pg_advisory_lock(CAST(? AS bigint))"), {std::to_string(kRegistrationLockKey)});
    if (!locked) return locked.error();
    return {};
}

std::string TooLong(const std::string& name) {
    return "name \"" + name + "\" is longer than " + std::to_string(kMaxNameBytes) + " bytes";
}

// Runs one provisioning statement (echoed in its masked form first). A name no server accepts (empty, NUL byte)
// fails the statement the same way.
template <class Build>
utils::Result<void> Run(PgAdmin& conn, Build&& build) {
    try {
        return conn.Exec(build());
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
}

}  // namespace

// ---- statements ---------------------------------------------------------------------------------------------------

PgStatement CreateLimitRoleStatement(int n, std::string_view role_password) {
    PgStatement st("CREATE ROLE saas_vip" + std::to_string(n) +
                   " NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT LOGIN NOREPLICATION CONNECTION LIMIT " +
                   std::to_string(n * 1000) + " PASSWORD ");
    st.Password(role_password);
    return st;
}

PgStatement CreateLoginRoleStatement(std::string_view role, std::string_view password, bool in_saas_vip1) {
    PgStatement st("CREATE ROLE ");
    st.Ident(role).Sql(in_saas_vip1 ? " LOGIN IN ROLE saas_vip1 PASSWORD " : " LOGIN PASSWORD ").Password(password);
    return st;
}

PgStatement CreateDatabaseStatement(std::string_view database, std::string_view owner) {
    PgStatement st("CREATE DATABASE ");
    st.Ident(database).Sql(" OWNER ").Ident(owner);
    return st;
}

PgStatement GrantConnectStatement(std::string_view database, std::string_view role) {
    PgStatement st("GRANT CONNECT ON DATABASE ");
    st.Ident(database).Sql(" TO ").Ident(role);
    return st;
}

PgStatement RevokePublicStatement(std::string_view database) {
    PgStatement st("REVOKE CONNECT, TEMPORARY ON DATABASE ");
    st.Ident(database).Sql(" FROM PUBLIC");
    return st;
}

PgStatement DropDatabaseStatement(std::string_view database) {
    PgStatement st("DROP DATABASE ");
    st.Ident(database);
    return st;
}

PgStatement DropRoleStatement(std::string_view role) {
    PgStatement st("DROP ROLE ");
    st.Ident(role);
    return st;
}

PgStatement RevokeConnectStatement(std::string_view database, std::string_view role) {
    PgStatement st("REVOKE CONNECT ON DATABASE ");
    st.Ident(database).Sql(" FROM ").Ident(role);
    return st;
}

bool PlausibleEmail(std::string_view address) {
    if (address.empty() || address.size() > 64) return false;  // the code row holds 64 bytes
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    constexpr std::string_view kLocalPunctuation = "!#$%&'*+/=?^_`{|}~.-";
    for (char c : local) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && kLocalPunctuation.find(c) == std::string_view::npos) return false;
    }
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
    std::size_t labels = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        ++labels;
        if (end == domain.size()) break;
        start = end + 1;
    }
    return labels >= 2;
}

utils::Result<RegistrationKind> ReadRegistrationKind(const PgRegistRq& rq) {
    RegistrationKind kind;
    if (!rq.MainUser.empty()) {
        auto main = CanonicalDecimal(rq.MainUser);
        if (!main || *main > 1) return utils::Refusal(ErrorKind::kInvalid, std::string(kMainUserNotANumber));
        kind.main_user = *main;
    }
    if (!rq.Pid.empty()) {
        auto pid = CanonicalDecimal(rq.Pid);
        if (!pid) return utils::Refusal(ErrorKind::kInvalid, std::string(kPidNotANumber));
        kind.pid = *pid;
    }
    return kind;
}

std::string PgDsn(std::string_view login_tag, std::string_view login_name, std::string_view password,
                  std::string_view host, std::string_view port, std::string_view db_tag, std::string_view db_name) {
    return "postgres://" + UriComponent(std::string(login_tag) + "_" + std::string(login_name)) + ":" +
           UriComponent(password) + "@" + std::string(host) + ":" + std::string(port) + "/" +
           UriComponent(std::string(db_tag) + "_" + std::string(db_name)) + "?sslmode=disable";
}

// ---- GetPsqlRole --------------------------------------------------------------------------------------------------

bool GetPsqlRole(const config::Server& settings) {
    auto conn = PgAdmin::Provisioning(settings);
    if (conn) {
        if (auto ping = conn->Ping(); !ping) conn = ping.error();
    }
    if (!conn) {
        logging::StdoutLine("Failed to open a DB connection: " + conn.error().message);
        return false;
    }
    auto rows = conn->Query(PgStatement("SELECT rolname from pg_roles where rolname='saas_vip1';"));
    if (!rows) {
        logging::StdoutLine("Failed to execute query: " + rows.error().message);
        return false;
    }
    if (rows->empty()) {
        logging::StdoutLine("Failed to execute query: no rows in result set");
        return false;
    }
    logging::StdoutLine(rows->text(0, 0).value_or(""));
    return true;
}

// ---- landing ------------------------------------------------------------------------------------------------------

utils::Result<Landing> SignUpService::ResolveCustomer(const std::string& registration_token) {
    aws::ClientOptions options;
    options.region = kMarketplaceRegion;
    const utils::OutboundLimits limits = utils::Outbound(*env_.Config());
    options.connect_timeout = limits.connect_timeout;
    options.timeout = limits.timeout;
    const aws::MeteringClient client(options);  // a client that cannot be set up ends the request (500)

    Landing out;
    aws::ResolveCustomerResult resolved;
    try {
        resolved = client.ResolveCustomer(registration_token);
    } catch (const aws::Error& e) {
        return utils::Refusal(ErrorKind::kRefused, {}, e.what());
    }
    out.customer_aws_account_id = resolved.customer_aws_account_id;
    out.customer_identifier = resolved.customer_identifier;
    out.product_code = resolved.product_code;
    logging::StdoutLine("CustomerAWSAccountId->" + out.customer_aws_account_id);
    logging::StdoutLine("CustomerIdentifier->" + out.customer_identifier);
    logging::StdoutLine("ProductCode->" + out.product_code);

    model::customer::UserToken token;
    token.CustomerAwsAccountId = out.customer_aws_account_id;
    token.CustomerIdentifier = out.customer_identifier;
    token.ProductCode = out.product_code;
    (void)tokens_.CreateUserToken(token);  // the landing goes on without its record

    // Any failure other than "no such tenant" counts as a tenant: the login page is the safe side.
    out.registered = !users_.GetVarnokByCustomerTag(out.customer_identifier).not_found();
    return out;
}

// ---- verification code ----------------------------------------------------------------------------------------

utils::Result<void> SignUpService::SendCodeEmail(const std::string& email) {
    if (!PlausibleEmail(email)) return utils::Refusal(ErrorKind::kInvalid, std::string(kEmailMalformed));
    if (!users_.GetUserByEmail(email).not_found()) return EmailTaken();

    const std::string code = utils::GetRandomNumber(6);
    {
        // The interval check and the new row go together: two requests at once cannot both pass the check.
        const std::lock_guard<CodeSendLock> hold(code_sends_);
        auto newest = emails_.GetVarnokEmailByEmail(email);
        if (!newest) return Failed("失败", "the stored codes cannot be read", ErrorKind::kFailed);
        if (newest->ID != 0 && std::chrono::system_clock::now() - newest->CreatedAt < kCodeInterval)
            return utils::Refusal(ErrorKind::kRefused, std::string(kCodeTooSoon));
        model::customer::VarnokEmail row;
        row.Email = email;
        row.Code = code;
        if (auto made = emails_.CreateEmail(row); !made)
            return utils::Refusal(ErrorKind::kFailed, "失败", "the code cannot be stored", made.error().message);
    }

    const utils::Result<void> sent =
        AliyunEmailSendRegistCoe(*env_.Config(), kCodeMailSubject, CodeMailBody(code), email);
    if (!sent) return Failed("失败", sent.error().message, ErrorKind::kUnavailable);
    return {};
}

// ---- registration -----------------------------------------------------------------------------------------------

// The newest code of the address must be young, not used up, and equal to `code`. Each check counts before the
// comparison, so parallel guesses cannot exceed the limit; a check that finds the right code is given back.
utils::Result<void> SignUpService::CheckCode(const std::string& email, const std::string& code) {
    auto stored = emails_.GetVarnokEmailByEmail(email);
    if (!stored || stored->ID == 0) return Refuse(kCodeWrong);
    if (std::chrono::system_clock::now() - stored->CreatedAt > kCodeLifetime) return Refuse(kCodeExpired);
    auto claimed = emails_.ClaimAttempt(stored->ID, kCodeChecks);
    if (!claimed) return utils::Refusal(ErrorKind::kRefused, std::string(kCodeWrong), {}, claimed.error().message);
    if (!*claimed) return Refuse(kCodeSpent);
    if (!SameSecret(stored->Code, code)) return Refuse(kCodeWrong);
    // A check not given back only counts once more against the limit: the registration goes on either way.
    if (auto returned = emails_.ReturnAttempt(stored->ID); !returned)
        env_.Log().Error("code check not given back", {{"error", returned.error().message}});
    return {};
}

// The checks that two registrations at the same moment could both pass: run again under the registration lock.
utils::Result<void> SignUpService::Unique(const PgRegistRq& rq, const RegistrationKind& kind, bool marketplace) {
    if (marketplace && !users_.GetUserByEmail(rq.Email).not_found()) return EmailTaken();
    if (marketplace && kind.main() && !users_.GetVarnokByCustomerTag(rq.UserTag).not_found())
        return Refuse("客户验证ID已经注册");
    if (auto same = users_.GetAllVarnokByUserName(rq.Username); !same || same->ID != 0) return Refuse("用户名存在");
    return {};
}

// Runs the statements that take a provisioning back, each whatever became of the one before; a failure is logged
// (the role or database then stays on the cluster, and someone must remove it by hand).
void SignUpService::UndoProvisioning(PgAdmin& conn, const std::vector<PgStatement>& statements) {
    for (const auto& st : statements) {
        if (auto undone = conn.Exec(st); !undone)
            env_.Log().Error("provisioning not undone", {{"statement", st.echo()}, {"error", undone.error().message}});
    }
}

utils::Result<void> SignUpService::CreateLimitRoles(PgAdmin& conn, const std::string& role_password) {
    for (int n = 1; n <= 10; ++n) {
        auto made_role = Run(conn, [&] { return CreateLimitRoleStatement(n, role_password); });
        if (!made_role) return Failed("创建role失败", made_role.error().message + std::string(kRetry));
        auto tmpl = privileges_.GetRolePrivilege(1);
        if (!tmpl) return Failed("创建role失败", tmpl.error().message + std::string(kRetry));
        model::user::RolePrivilege copy = std::move(*tmpl);
        copy.ID = 0;
        copy.RoleName = "saas_vip" + std::to_string(n);
        copy.MaxConnects = n * 1000;
        if (auto made = privileges_.CreateVarnokRolePrivilege(copy); !made)
            return Failed("创建role失败", made.error().message + std::string(kRetry));
    }
    return {};
}

// A main tenant gets a login and a database of its own, both "<its tag>_<its name>", in the limit role saas_vip1.
// A sub-account gets a login "<parent's tag>_<its name>" with CONNECT on its parent's database.
struct SignUpService::Placement {
    bool own_database = false;
    std::string tag;           // the tag the login's and the database's names bear
    std::string db_name;       // the database's name after "<tag>_"
    std::string opening_hint;  // added to the text of a provisioning connection that cannot be opened
};

utils::Result<SignUpService::Placement> SignUpService::PlacementOf(const PgRegistRq& rq, const RegistrationKind& kind) {
    if (kind.main()) return Placement{true, rq.UserTag, rq.Username, std::string(kRetry)};
    auto parent = users_.GetVarnokUser(static_cast<std::uint64_t>(kind.pid));
    if (!parent) return Failed("获取租户信息失败", parent.error().message);
    // A sub-account's login bears its parent's tag: a request naming another tag is refused, never provisioned
    // under a name the parent does not own.
    if (rq.UserTag != parent->UserTag) return Refuse(kTagMismatch);
    return Placement{false, parent->UserTag, parent->Name, ""};
}

utils::Result<void> SignUpService::RegisterPgUser(const PgRegistRq& rq) {
    auto kind = ReadRegistrationKind(rq);
    if (!kind) return kind.error();
    return RegisterPgUser(rq, *kind);
}

utils::Result<void> SignUpService::RegisterPgUser(const PgRegistRq& rq, const RegistrationKind& kind) {
    const auto cfg = env_.Config();
    const bool marketplace = cfg->saas.saas == "2";

    if (marketplace) {
        if (rq.UserTag.empty()) return Refuse("用户标识不能为空");
        if (kind.pid == 0 && rq.Email.empty()) return Refuse("email 不能为空");
        if (!users_.GetUserByEmail(rq.Email).not_found()) return EmailTaken();
    }
    if (marketplace && kind.main()) {
        if (auto checked = CheckCode(rq.Email, rq.Code); !checked) return checked.error();
        if (!users_.GetVarnokByCustomerTag(rq.UserTag).not_found()) return Refuse("客户验证ID已经注册");
        if (tokens_.GetVarnokAwsUserTokenByidentifier(rq.UserTag).not_found()) return Refuse("客户验证ID验证失败");
    }
    if (auto same = users_.GetAllVarnokByUserName(rq.Username); !same || same->ID != 0) return Refuse("用户名存在");

    model::customer::VarnokUser user;
    user.Name = rq.Username;
    user.Password = BcryptHash(rq.Password);
    user.Email = rq.Email;
    user.PhoneNumber = rq.PhoneNumber;
    user.WechatNumber = rq.WechatNumber;
    user.UserTag = rq.UserTag;
    user.SupperAdmin = 0;
    user.MainUser = kind.main_user;
    user.Pid = kind.pid;

    auto placed = PlacementOf(rq, kind);
    if (!placed) return placed.error();
    const Placement& place = *placed;
    const std::string login = place.tag + "_" + rq.Username;
    const std::string database = place.tag + "_" + place.db_name;

    // The connection is closed when `session` goes out of scope, on every path below.
    std::optional<PgAdmin> session;
    if (auto opened = PgAdmin::Provisioning(*cfg); opened)
        session.emplace(std::move(*opened));
    else
        return Failed("失败", opened.error().message + place.opening_hint);
    PgAdmin& conn = *session;
    if (auto ping = conn.Ping(); !ping) return Failed("失败", ping.error().message + std::string(kRetry));
    if (auto locked = LockRegistrations(conn); !locked)
        return Failed("失败", locked.error().message + std::string(kRetry));
    if (auto unique = Unique(rq, kind, marketplace); !unique) return unique.error();

    if (place.own_database && !GetPsqlRole(*cfg))
        if (auto made = CreateLimitRoles(conn, cfg->mgr_server.role_password); !made) return made.error();

    if (login.size() > kMaxNameBytes) return Failed("失败CREATE user", TooLong(login));
    if (auto r = Run(conn, [&] { return CreateLoginRoleStatement(login, rq.Password, place.own_database); }); !r)
        return Failed("失败CREATE user", r.error().message);
    if (place.own_database) {
        if (auto r = Run(conn, [&] { return CreateDatabaseStatement(database, login); }); !r)
            return Failed("失败DB", r.error().message);
        if (auto r = Run(conn, [&] { return RevokePublicStatement(database); }); !r)
            return Failed("失败DB", r.error().message);
    } else {
        if (auto r = Run(conn, [&] { return GrantConnectStatement(database, login); }); !r)
            return Failed("失败CREATE user", r.error().message);
    }

    const std::string& host = cfg->mgr_server.mgr_ip;
    const std::string& port = cfg->mgr_server.mgr_port;
    user.PgDsn = PgDsn(place.tag, rq.Username, rq.Password, host, port, place.tag, place.db_name);
    user.DbUser = login;
    user.DbPasswd = rq.Password;
    user.DbHost = host;
    user.DbPort = port;
    user.DbName = database;

    if (auto made = users_.CreateVarnokUser(user); !made) {
        // Nothing would point at what was just made on the cluster, and a new attempt with the same names would
        // fail there: take it back (the lock is still held, so no other registration has seen it).
        env_.Log().Error("tenant record not written", {{"user", user.DbUser}, {"error", made.error().message}});
        if (place.own_database)
            UndoProvisioning(conn, {DropDatabaseStatement(database), DropRoleStatement(login)});
        else
            UndoProvisioning(conn, {RevokeConnectStatement(database, login), DropRoleStatement(login)});
        return Failed("失败", "数据库创建失败");
    }
    std::uint64_t id = user.ID;
    if (auto back = users_.GetVarnokByCustomerIdentifier(user.PgDsn)) id = back->ID;

    model::customer::RoleAssign assign;
    assign.UserId = id;
    assign.RoleId = 2;
    assign.ValidPeriod = "permanent";
    assign.ApplyAllCluster = true;
    if (auto made = assignments_.CreateRoleAssign(assign); !made) return Failed("失败", made.error().message);
    session.reset();  // ends the provisioning session and with it the registration lock, before the mail goes out

    // The mail is how the tenant learns its connection details, password included (its own choice). The tenant
    // exists whether or not it arrives: the answer does not wait on the mail service.
    (void)AliyunEmailSendRegistCoe(
        *cfg, kRegisteredMailSubject,
        RegisteredMailBody(cfg->mgr_server.console_url, rq.Username, rq.Password, user.PgDsn), rq.Email);
    return {};
}

}  // namespace service::customer
