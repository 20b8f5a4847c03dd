#pragma once
// The configuration root: one field per top-level YAML section, in file order.
#include <vector>

#include "config/autocode.h"
#include "config/captcha.h"
#include "config/db.h"
#include "config/email.h"
#include "config/http.h"
#include "config/jwt.h"
#include "config/login_throttle.h"
#include "config/misc.h"
#include "config/oss.h"
#include "config/redis.h"
#include "config/system.h"
#include "config/zap.h"

namespace config {

struct Server {
    JWT jwt;                                  // jwt
    Zap zap;                                  // zap
    Redis redis;                              // redis
    Email email;                              // email
    System system;                            // system
    Captcha captcha;                          // captcha
    LoginThrottle login_throttle;             // login-throttle
    Autocode autocode;                        // autocode
    Mysql mysql;                              // mysql
    Pgsql pgsql;                              // pgsql
    Oracle oracle;                            // oracle
    std::vector<SpecializedDB> db_list;       // db-list
    Local local;                              // local
    Qiniu qiniu;                              // qiniu
    AliyunOSS aliyun_oss;                     // aliyun-oss
    HuaWeiObs hua_wei_obs;                    // hua-wei-obs
    TencentCOS tencent_cos;                   // tencent-cos
    AwsS3 aws_s3;                             // aws-s3
    AliyunMail aliyun_email;                  // aliyun-email
    Excel excel;                              // excel
    Timer timer;                              // timer
    CORS cors;                                // cors
    Language language;                        // language
    MgrServer mgr_server;                     // mgr-server
    Saas saas;                                // saas
    std::vector<ServerList> server_list;      // server-list
    Http http;                                // http
    Outbound outbound;                        // outbound

    bool operator==(const Server&) const = default;
};

// Whether the configuration names a primary database: the section system.db-type selects ("pgsql", else mysql)
// with a db-name, or an enabled db-list entry aliased "system" with one. Such a server is set up, whether or not
// the database can be reached right now.
bool PrimaryConfigured(const Server& cfg);
// The same for the db-type section alone (the one start-up opens and retries).
bool PrimarySectionConfigured(const Server& cfg);

}  // namespace config
