/*
 * Creates the role table, writes three roles with localized names, then records whose data each
 * may see. The roles are inserted before these links, since a link joins rows that must exist. The
 * list is left in the context for the steps that tie menus and users to roles.
 */
#include "source/system/authority.h"

#include <vector>

#include "model/system/sys_authority.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"

namespace source::system {

namespace {

using model::system::SysAuthority;

// A parent of 0 puts the role at the top; 8881 is given 888 and so sits under it.
SysAuthority Role(std::uint64_t id, std::string name, std::uint64_t parent) {
    SysAuthority a;
    a.AuthorityId = id;
    a.AuthorityName = std::move(name);
    a.ParentId = parent;
    a.DefaultRouter = "dashboard";
    return a;
}

}  // namespace

InitContext InitAuthority::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<SysAuthority>(*db);
    return ctx;
}

bool InitAuthority::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<SysAuthority>(*db);
}

InitContext InitAuthority::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    // "%s <failure text>" filled with the table that failed.
    const std::string fail = " " + service::system::InitText(ctx, "general.tabelDataInitFail");
    // Order matters: the links below index this list, and InitUser takes its first entry as role
    // 888.
    std::vector<SysAuthority> roles = {
        Role(888, service::system::InitText(ctx, "system.authority.normalUsers"), 0),
        Role(9528, service::system::InitText(ctx, "system.authority.testRole"), 0),
        Role(8881, service::system::InitText(ctx, "system.authority.normalUserSubRole"), 888),
    };
    try {
        db->Model<SysAuthority>().Create(roles);
    } catch (const std::exception& e) {
        throw Wrap(InitializerName() + fail, e);
    }
    // The roles whose data each role may see: 888 all three, 9528 itself and 8881, 8881 none.
    try {
        auto q = db->Model<SysAuthority>();
        q.Association<SysAuthority>("DataAuthorityId", roles[0]).Replace({roles[0], roles[1], roles[2]});
        q.Association<SysAuthority>("DataAuthorityId", roles[1]).Replace({roles[1], roles[2]});
    } catch (const std::exception& e) {
        // Labelled differently from the insert above, so the message tells which of the two writes
        // failed.
        throw Wrap(std::string("sys_data_authority_id") + fail, e);
    }
    // Comes last because the move empties roles, and is reached only if both writes succeeded.
    ctx[InitializerName()] = std::move(roles);
    return ctx;
}

// The marker is 8881, the last role in the list. The row itself is not used: a lookup that returns
// without an exception is the answer.
bool InitAuthority::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsInserted, [](sql::Database& db) {
        db.Model<SysAuthority>().Where("authority_id = ?", 8881).First();
        return true;
    });
}

}  // namespace source::system
