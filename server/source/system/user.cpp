#include "source/system/user.h"

#include <vector>

#include "global/global.h"
#include "model/system/sys_user.h"
#include "platform/log/stdout_writer.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"
#include "utils/bcrypt.h"
#include "utils/random.h"

namespace source::system {

namespace {

using model::system::SysAuthority;
using model::system::SysUser;

// Digits from the system's cryptographic generator; 24 of them are about 80 bits.
constexpr int kRandomPasswordDigits = 24;

// The bcrypt hash of `password`; the password itself never appears in a failure text.
std::string Hash(const std::string& password, const char* user) {
    auto hash = utils::BcryptHash(password);
    if (!hash) throw InitError(std::string("cannot hash the initial password of ") + user);
    return *hash;
}

// The one place the administrator's drawn password is shown: a line on standard output, never the logger.
void ShowDrawnPassword(const std::string& user, const std::string& password) {
    logging::Stdout("Initial password of console user " + user + " (shown only once): " + password + "\n");
    logging::FlushStdout();
}

SysUser User(std::string name, std::string password_hash, std::string nickname, std::uint64_t authority,
             std::string avatar, std::string email) {
    SysUser u;
    u.UUID = utils::NewUuid();
    u.Username = std::move(name);
    u.Password = std::move(password_hash);
    u.NickName = std::move(nickname);
    u.AuthorityId = authority;
    u.HeaderImg = std::move(avatar);
    u.Phone = "17611111111";
    u.Email = std::move(email);
    return u;
}

}  // namespace

InitContext InitUser::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<SysUser>(*db);
    return ctx;
}

bool InitUser::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<SysUser>(*db);
}

InitContext InitUser::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    auto settings = global::Config();
    config::System s = settings ? settings->system : config::System{};

    // An unset password is drawn at random: the administrator's is shown once, the demo user's never (it is
    // reset before the account is used).
    const bool draw_admin = s.init_admin_password.empty();
    std::string admin_password = draw_admin ? utils::GetRandomNumber(kRandomPasswordDigits) : s.init_admin_password;
    std::string demo_password =
        s.init_demo_password.empty() ? utils::GetRandomNumber(kRandomPasswordDigits) : s.init_demo_password;

    std::vector<SysUser> users = {
        User("admin", Hash(admin_password, "admin"), s.init_admin_nickname, 888, s.init_admin_avatar,
             s.init_admin_email),
        User("demo_user", Hash(demo_password, "demo_user"), "用户1", 9528, s.init_demo_avatar, s.init_demo_email),
    };
    try {
        db->Model<SysUser>().Create(users);
    } catch (const std::exception& e) {
        throw Wrap(InitializerName() + " " + service::system::InitText(ctx, "system.api.systemUser"), e);
    }
    if (draw_admin) ShowDrawnPassword("admin", admin_password);
    ctx[InitializerName()] = users;

    auto roles = ContextValue<std::vector<SysAuthority>>(ctx, "sys_authorities");
    if (!roles || roles->empty()) throw MissingDependency("创建 [用户-权限] 关联失败, 未找到权限表初始化数据");
    // admin holds every seeded role; demo_user acts as 9528 but holds only the first role (888).
    auto q = db->Model<SysUser>();
    q.Association<SysAuthority>("Authorities", users[0]).Replace(*roles);
    q.Association<SysAuthority>("Authorities", users[1]).Replace({roles->front()});
    return ctx;
}

bool InitUser::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsMissing, [](sql::Database& db) {
        auto user = db.Model<SysUser>().Where("username = ?", "demo_user").Preload("Authorities").First();
        return !user.Authorities.empty() && user.Authorities.front().AuthorityId == 888;
    });
}

}  // namespace source::system
