#pragma once
// The service types of the customer (tenant) module and the connection-limit roles of the user module.
#include "service/customer/email_service.h"
#include "service/customer/role_assign_service.h"
#include "service/customer/signup_service.h"
#include "service/customer/tenant_db_service.h"
#include "service/customer/user_consumption_service.h"
#include "service/customer/user_schema_service.h"
#include "service/customer/user_service.h"
#include "service/customer/user_token_service.h"
#include "service/stores.h"
#include "service/user/role_privilege_service.h"

namespace runtime {
class Facilities;
}

namespace service::customer {

struct ServiceGroup {
    ServiceGroup(const runtime::Facilities& env, const service::Stores& stores) : env(env), stores(stores) {}
    ServiceGroup(const ServiceGroup&) = delete;
    ServiceGroup& operator=(const ServiceGroup&) = delete;

    // What the services below are built with (declared first: members are built in order).
    const runtime::Facilities& env;
    const service::Stores& stores;
    UserService user_service{env};
    EmailService email_service{env};
    UserTokenService user_token_service{env};
    UserSchemaService user_schema_service{env};
    RoleAssignService role_assign_service{env};
    user::RolePrivilegeService role_privilege_service{env};
    SignUpService signup_service{env, stores.landings, stores.code_sends};
    TenantDbService tenant_db_service{env};
    UserConsumptionService user_consumption_service{env};
};

}  // namespace service::customer
