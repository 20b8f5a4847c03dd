#pragma once
// Tenant sign-up: the marketplace landing, the verification code and the registration with its provisioning on the
// cluster's PostgreSQL server. Called concurrently from request threads; nothing is shared between calls but the
// database handles and the stores given at construction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/request/sys_signup.h"
#include "runtime/facilities.h"
#include "service/customer/code_send_lock.h"
#include "service/customer/email_service.h"
#include "service/customer/landing_store.h"
#include "service/customer/pg_admin.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/user_service.h"
#include "service/customer/user_token_service.h"
#include "service/user/role_privilege_service.h"
#include "utils/result.h"

namespace service::customer {

// What a registration asks for, read once from its text fields: main_user 1 (a main tenant) or 0 (a sub-account of
// tenant `pid`). An absent field reads as 0.
struct RegistrationKind {
    std::int64_t main_user = 0;
    std::int64_t pid = 0;
    bool main() const { return main_user == 1; }
};

// main_user and pid as canonical decimal numbers; any other text is refused (kInvalid) with the field named.
utils::Result<RegistrationKind> ReadRegistrationKind(const model::system::request::PgRegistRq& rq);

class SignUpService {
public:
    // Landings are kept in `landings`; codes are sent under `code_sends`.
    SignUpService(const runtime::Facilities& env, LandingStore& landings, CodeSendLock& code_sends)
        : env_(env),
          landings_(landings),
          code_sends_(code_sends),
          users_(env),
          emails_(env),
          tokens_(env),
          assignments_(env),
          privileges_(env) {}

    // The landing store's Keep and Find (see LandingStore).
    std::string KeepLanding(const Landing& landing) { return landings_.Keep(landing); }
    std::optional<Landing> FindLanding(const std::string& id) { return landings_.Find(id); }

    // Resolves the registration token with AWS Marketplace Metering (region cn-northwest-1, default credential chain)
    // and records the resolution. A refused token is an error with the marketplace's text as `message`. Throws when
    // the AWS client cannot be set up.
    utils::Result<Landing> ResolveCustomer(const std::string& registration_token);

    // Mails a new code. A malformed address is invalid and nothing is stored or sent; an address that got a code
    // less than a minute ago is refused; a taken address is a conflict; a mail that cannot be sent is
    // unavailable, with the mail service's text as `message`. A code is good for 15 minutes and 5 checks.
    utils::Result<void> SendCodeEmail(const std::string& email);

    // A rule of the sign-up that says no is kRefused with its words as `text`; a failed provisioning step carries
    // its fixed words as `text` and the failure's own text as `message`. Registrations are serialised on the
    // cluster (an advisory lock of the provisioning session held from the uniqueness checks to the tenant record),
    // so two at the same moment cannot both pass them.
    utils::Result<void> RegisterPgUser(const model::system::request::PgRegistRq& rq, const RegistrationKind& kind);
    // Reads the kind first (a refusal when it cannot be read).
    utils::Result<void> RegisterPgUser(const model::system::request::PgRegistRq& rq);

private:
    struct Placement;
    // Where the registration's login goes: a main tenant's own new database, or its parent's for a sub-account.
    utils::Result<Placement> PlacementOf(const model::system::request::PgRegistRq& rq, const RegistrationKind& kind);
    utils::Result<void> CheckCode(const std::string& email, const std::string& code);
    utils::Result<void> Unique(const model::system::request::PgRegistRq& rq, const RegistrationKind& kind,
                               bool marketplace);
    // The ten connection-limit roles and their privilege rows, made from privilege 1.
    utils::Result<void> CreateLimitRoles(PgAdmin& conn, const std::string& role_password);
    void UndoProvisioning(PgAdmin& conn, const std::vector<PgStatement>& statements);

    const runtime::Facilities& env_;
    LandingStore& landings_;
    CodeSendLock& code_sends_;
    UserService users_;
    EmailService emails_;
    UserTokenService tokens_;
    RoleAssignService assignments_;
    user::RolePrivilegeService privileges_;
};

// Do the connection-limit roles exist on the cluster (saas_vip1 is looked for)? Opens and closes its own
// provisioning connection with `settings`; false when it cannot connect or the query fails.
bool GetPsqlRole(const config::Server& settings);

// Statements of the provisioning: names quoted as identifiers, passwords as literals echoed as asterisks. Throw
// sql::Error for a name that is empty or holds a NUL byte.
PgStatement CreateLimitRoleStatement(int n, std::string_view role_password);
PgStatement CreateLoginRoleStatement(std::string_view role, std::string_view password, bool in_saas_vip1);
PgStatement CreateDatabaseStatement(std::string_view database, std::string_view owner);
PgStatement GrantConnectStatement(std::string_view database, std::string_view role);
// Takes CONNECT and TEMPORARY on a new database from PUBLIC: only its owner and the roles granted CONNECT reach it.
PgStatement RevokePublicStatement(std::string_view database);
// What takes a provisioning back when its tenant record cannot be written.
PgStatement DropDatabaseStatement(std::string_view database);
PgStatement DropRoleStatement(std::string_view role);
PgStatement RevokeConnectStatement(std::string_view database, std::string_view role);

// Is this an e-mail address we mail codes to (one '@', a dotted domain of letters, digits and hyphens, at most 64
// bytes, no spaces or control characters)?
bool PlausibleEmail(std::string_view address);

// "postgres://<tag>_<name>:<password>@<host>:<port>/<db tag>_<db name>?sslmode=disable". User, password and
// database are percent-encoded (all but letters, digits and "-._~"), so libpq reads back exactly these values.
std::string PgDsn(std::string_view login_tag, std::string_view login_name, std::string_view password,
                  std::string_view host, std::string_view port, std::string_view db_tag, std::string_view db_name);

}  // namespace service::customer
