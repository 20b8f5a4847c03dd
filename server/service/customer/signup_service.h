#pragma once
// Tenant sign-up: the marketplace landing, the verification code and the registration with its provisioning on the
// cluster's PostgreSQL server. Called concurrently from request threads; nothing is shared between calls but the
// database handles.
#include <string>
#include <string_view>

#include "model/system/request/sys_signup.h"
#include "service/customer/pg_admin.h"
#include "utils/result.h"

namespace service::customer {

// What the landing learnt from the marketplace.
struct Landing {
    std::string customer_identifier;
    std::string customer_aws_account_id;
    std::string product_code;
    bool registered = false;  // a tenant already bears this customer identifier
};

class SignUpService {
public:
    // Resolves the registration token with AWS Marketplace Metering (region cn-northwest-1, default credential chain)
    // and records the resolution. A refused token is an error with the marketplace's text as `message`. Throws when
    // the AWS client cannot be set up.
    utils::Result<Landing> ResolveCustomer(const std::string& registration_token) const;

    // Mails a new code. A taken address is a conflict; a mail that cannot be sent is unavailable, with the mail
    // service's text as `message`.
    utils::Result<void> SendCodeEmail(const std::string& email) const;

    // A rule of the sign-up that says no is kRefused with its words as `text`; a failed provisioning step carries
    // its fixed words as `text` and the failure's own text as `message`.
    utils::Result<void> RegisterPgUser(const model::system::request::PgRegistRq& rq) const;
};

// Do the connection-limit roles exist on the cluster (saas_vip1 is looked for)? Opens and closes its own
// provisioning connection; false when it cannot connect or the query fails.
bool GetPsqlRole();

// Statements of the provisioning: names quoted as identifiers, passwords as literals echoed as asterisks. Throw
// sql::Error for a name that is empty or holds a NUL byte.
PgStatement CreateLimitRoleStatement(int n, std::string_view role_password);
PgStatement CreateLoginRoleStatement(std::string_view role, std::string_view password, bool in_saas_vip1);
PgStatement CreateDatabaseStatement(std::string_view database, std::string_view owner);
PgStatement GrantConnectStatement(std::string_view database, std::string_view role);

// "postgres://<tag>_<name>:<password>@<host>:<port>/<db tag>_<db name>?sslmode=disable". User, password and
// database are percent-encoded (all but letters, digits and "-._~"), so libpq reads back exactly these values.
std::string PgDsn(std::string_view login_tag, std::string_view login_name, std::string_view password,
                  std::string_view host, std::string_view port, std::string_view db_tag, std::string_view db_name);

}  // namespace service::customer
