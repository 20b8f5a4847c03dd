#pragma once
// Tenant sign-up: the marketplace landing, the verification code and the registration with its provisioning on the
// cluster's PostgreSQL server. Called concurrently from request threads; nothing is shared between calls but the
// database handles.
#include <optional>
#include <string>
#include <string_view>

#include "model/system/request/sys_signup.h"
#include "service/customer/pg_admin.h"

namespace service::customer {

// One answer of the sign-up endpoints in the envelope's terms: `data` is a text, or {} when absent.
struct SignUpAnswer {
    int code = 0;
    std::optional<std::string> data;
    std::string msg;
};

// What the landing learnt from the marketplace.
struct LandingOutcome {
    std::string error;  // non-empty: the resolution failed with this text
    std::string customer_identifier;
    std::string customer_aws_account_id;
    std::string product_code;
    bool registered = false;  // a tenant already bears this customer identifier

    bool ok() const { return error.empty(); }
};

class SignUpService {
public:
    // Resolves the registration token with AWS Marketplace Metering (region cn-northwest-1, default credential chain)
    // and records the resolution. Throws when the AWS client cannot be set up.
    LandingOutcome ResolveCustomer(const std::string& registration_token) const;

    SignUpAnswer SendCodeEmail(const std::string& email) const;

    SignUpAnswer RegisterPgUser(const model::system::request::PgRegistRq& rq) const;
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
