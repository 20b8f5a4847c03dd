#pragma once
// A tenant account of the database service: a main tenant (pid 0, main_user 1) or a sub-account of one (pid = the
// main tenant's id). Lives in the tenant administration database, never beside the console's own users.
//
// password and db_passwd hold the login's password as the tenant chose it: pg_dsn must stay usable, and the
// cluster's web console reads the same table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "global/do_model.h"

namespace model::customer {

struct VarnokUser : global::DoModel {
    std::string Name;
    std::string Password;
    std::string Email;
    std::string PhoneNumber;
    std::string WechatNumber;
    std::optional<record::Time> UpdateTime;
    std::string PgDsn;
    std::string DbUser;
    std::string DbPasswd;
    std::string DbName;
    std::string DbHost;
    std::string DbPort;
    std::int64_t MaxConnects = 0;
    std::string UserTag;
    std::int64_t SupperAdmin = 0;
    std::int64_t MainUser = 0;
    std::int64_t Pid = 0;
    // Filled only by the tenant tree; absent (null) everywhere else.
    std::optional<std::vector<VarnokUser>> Children;

    static void Describe(record::Schema<VarnokUser>& s) {
        s.Table("varnok_user");
        s.Keys(record::KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("Name", &VarnokUser::Name).Size(512).Comment("Readable user name string");
        s.Field("Password", &VarnokUser::Password).Size(512).Comment("User related password");
        s.Field("Email", &VarnokUser::Email).Size(256).Comment("email address belongs to current user");
        s.Field("PhoneNumber", &VarnokUser::PhoneNumber).Size(256).Comment("Phone number belongs to current user");
        s.Field("WechatNumber", &VarnokUser::WechatNumber).Size(256).Comment("Wechat id belongs to current user");
        s.Field("UpdateTime", &VarnokUser::UpdateTime);
        s.Field("PgDsn", &VarnokUser::PgDsn).Type("text").Comment("节点连接");
        s.Field("DbUser", &VarnokUser::DbUser).Size(256).Comment("dbUser");
        s.Field("DbPasswd", &VarnokUser::DbPasswd).Size(256).Comment("dbPasswd");
        s.Field("DbName", &VarnokUser::DbName).Size(256).Comment("dbName");
        s.Field("DbHost", &VarnokUser::DbHost).Size(256).Comment("dbHost");
        s.Field("DbPort", &VarnokUser::DbPort).Size(256).Comment("dbPort");
        s.Field("MaxConnects", &VarnokUser::MaxConnects).Json("max_connects").Form("MaxConnects").Comment("最大连接数");
        s.Field("UserTag", &VarnokUser::UserTag).Type("text").Comment("用户标识");
        s.Field("SupperAdmin", &VarnokUser::SupperAdmin).Json("supper_admin").Form("SupperAdmin").Comment("超级管理员");
        s.Field("MainUser", &VarnokUser::MainUser).Json("main_user").Form("MainUser").Comment("管理员");
        s.Field("Pid", &VarnokUser::Pid).Form("Pid").Comment("parent ID");
        s.Nested("Children", &VarnokUser::Children).Json("Children");
    }
};

}  // namespace model::customer
